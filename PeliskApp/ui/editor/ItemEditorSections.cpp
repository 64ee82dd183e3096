// Sections 3 to 5 of the editor: password and TOTP secret, expiry reminder and
// dependency links, note.
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Bytes.hpp"
#include "session/SecretTools.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSwitch.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/SecretText.hpp"
#include "ui/editor/EditorCard.hpp"
#include "ui/editor/EditorFieldSync.hpp"
#include "ui/editor/EditorTextRules.hpp"
#include "ui/editor/ItemEditorForm.hpp"

namespace pelisk {

using pelisk::DependencyRelationKind;

namespace {

// Bounds of the reminder lead time in days. The stepper clamps to them, and showExpiry() disables
// the button whose bound has been reached, so the two places must use the same pair.
constexpr int minReminderDays = 1;
constexpr int maxReminderDays = 90;

// Qt menus read an ampersand as the mark of a shortcut letter. Every text put into the link menu,
// item titles included, goes through here first so that it appears as written.
QString menuText(const QString& text) {
    return PeliskViewText::shownLiterally(text);
}

}  // namespace

// Builds section 3 and hands back a card already parented to the form, so the caller only has to
// place it. sync_ must exist by now, because both fields are bound to the draft through it. The
// two generator buttons get neither text nor tooltip here.
EditorCard* ItemEditorForm::buildPasswordSection() {
    auto* card =
        new EditorCard(QStringLiteral("3. Mật khẩu & Mã 2FA TOTP"), QStringLiteral("key.fill"), this);
    card->setObjectName(QStringLiteral("passwordSection"));
    passwordSection_ = card;

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    passwordField_ = new PeliskLabeledSecretField(
        QStringLiteral("Mật khẩu chính"),
        QStringLiteral("Nhập mật khẩu hoặc bấm nút Sinh tự động bên cạnh..."), card);
    passwordField_->setObjectName(QStringLiteral("passwordField"));
    // The first function reads the draft for display, the second writes typed text back. Both go
    // through draft_ when called, so the field keeps no password of its own to be saved later.
    sync_->bind(
        passwordField_, [this] { return QString::fromStdString(draft_->secret().password); },
        [this](const QString& t) {
            draft_->editSecret([&](auto& s) { pelisk::assignUtf8(s.password, t); });
        });
    strongButton_ = new QPushButton(card);
    strongButton_->setObjectName(QStringLiteral("generatePasswordButton"));
    // The flag chooses the generator: false makes a password, true on the other button a
    // passphrase.
    connect(strongButton_, &QPushButton::clicked, this, [this] { generate(false); });
    passphraseButton_ = new QPushButton(card);
    passphraseButton_->setObjectName(QStringLiteral("generatePassphraseButton"));
    connect(passphraseButton_, &QPushButton::clicked, this, [this] { generate(true); });
    row->addWidget(passwordField_, 1, Qt::AlignBottom);
    row->addWidget(strongButton_, 0, Qt::AlignBottom);
    row->addWidget(passphraseButton_, 0, Qt::AlignBottom);
    card->addRow(row);

    totpField_ =
        new PeliskLabeledField(QStringLiteral("Khóa bí mật 2FA TOTP (Tùy chọn — Base32 hoặc otpauth://...)"),
                               QStringLiteral("VD: QWERTYZXCVBNMLKA"), true, card);
    totpField_->setObjectName(QStringLiteral("totpField"));
    // The TOTP secret is optional in the draft, so it needs the optional variants for showing and
    // assigning, unlike the password, which is a plain string.
    sync_->bind(
        totpField_, [this] { return EditorTextRules::showOptional(draft_->secret().totpSecret); },
        [this](const QString& t) {
            draft_->editSecret([&](auto& s) { pelisk::assignOptionalUtf8(s.totpSecret, t); });
        });
    card->addRow(totpField_);
    return card;
}

// Replaces the draft's password with a generated one. The result first lands in a local string, so
// that a generator that fails inside attempt() has not yet touched the draft.
void ItemEditorForm::generate(bool passphrase) {
    std::string generated;
    // When the secure random source fails, the alert says so and the password stays.
    if (!parts_.notices.attempt([&] {
            generated = passphrase ? pelisk::SecretTools::generatePassphrase()
                                   : pelisk::SecretTools::generatePassword();
        }))
        return;
    // The swap moves the new password in and the previous one out without a further copy. With
    // "old" in the draft and "new" generated, the draft ends up with "new" and the local string
    // with "old", which is what the next line wipes. Wiping before the swap would store a
    // destroyed password.
    draft_->editSecret([&](auto& s) { std::swap(s.password, generated); });
    pelisk::secureWipe(generated);
    // This change came from the draft and not from typing, so the input has to be told to show it.
    sync_->show(passwordField_->input());
}

// Builds section 4 without any values: showExpiry() fills the switch, date and stepper,
// showLinkRows() the link rows, and fillLinkMenu() the menu. The handlers connected here change
// only the draft and never set a widget themselves.
EditorCard* ItemEditorForm::buildExpirySection() {
    auto* card = new EditorCard(QStringLiteral("4. Canh hạn Gia hạn & Liên kết Tài khoản Gốc"),
                                QStringLiteral("dot.radiowaves.left.and.right"), this);
    card->setObjectName(QStringLiteral("expirySection"));

    expirySwitch_ = new PeliskSwitch(card);
    expirySwitch_->setObjectName(QStringLiteral("expirySwitch"));
    expirySwitch_->setFont(PeliskFonts::system(12.5));
    connect(expirySwitch_, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked() in showExpiry() also emits toggled. The flag tells that echo from a click,
        // so showing the draft does not edit it.
        if (!showingExpiry_) draft_->setHasExpiryDate(on);
    });
    card->addRow(expirySwitch_);

    expiryBox_ = new QWidget(card);
    expiryBox_->setObjectName(QStringLiteral("expiryBox"));
    expiryBox_->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one box, so the tint does not spread to the labels, picker and
    // buttons inside it.
    expiryBox_->setStyleSheet(
        QStringLiteral("QWidget#expiryBox { background: rgba(217, 167, 106, 20); border-radius: 8px; }"));
    auto* box = new QHBoxLayout(expiryBox_);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(20);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(6);
    expiryDateLabel_ = new QLabel(expiryBox_);
    expiryDateLabel_->setObjectName(QStringLiteral("expiryDateLabel"));
    expiryDate_ = new QDateEdit(expiryBox_);
    expiryDate_->setObjectName(QStringLiteral("expiryDatePicker"));
    expiryDate_->setCalendarPopup(true);
    // Qt's default minimum lies in the year 1752, and a date below the minimum is pulled up to it.
    // The lower bound lets showExpiry() show an earlier stored day unchanged.
    expiryDate_->setMinimumDate(QDate(100, 1, 1));
    connect(expiryDate_, &QDateEdit::dateChanged, this, [this](QDate day) {
        // Dates set by showExpiry() are echoes, not edits, and an invalid day has no instant to
        // store.
        if (showingExpiry_ || !day.isValid()) return;
        // A new calendar day at the same time of day in the picker's zone.
        const QDateTime before =
            QDateTime::fromMSecsSinceEpoch(draft_->expiryDateValue().millisecondsSince1970, zone_);
        // Only the day changes: an expiry on the 5th at 14:30 moved to the 12th becomes the 12th
        // at 14:30 in zone_. Building it from local day and time, not by adding multiples of 24
        // hours, keeps the clock time across a daylight saving change.
        const QDateTime after(day, before.time(), zone_);
        draft_->setExpiryDateValue(pelisk::Date::fromMilliseconds(after.toMSecsSinceEpoch()));
    });
    dateRow->addWidget(expiryDateLabel_);
    dateRow->addWidget(expiryDate_);
    box->addLayout(dateRow);

    auto* stepper = new QHBoxLayout;
    stepper->setSpacing(6);
    reminderLabel_ = new QLabel(expiryBox_);
    reminderLabel_->setObjectName(QStringLiteral("reminderLabel"));
    reminderDown_ = new QToolButton(expiryBox_);
    reminderDown_->setObjectName(QStringLiteral("reminderDecrement"));
    reminderDown_->setText(QStringLiteral("−"));
    reminderDown_->setAccessibleName(QStringLiteral("−"));
    reminderUp_ = new QToolButton(expiryBox_);
    reminderUp_->setObjectName(QStringLiteral("reminderIncrement"));
    reminderUp_->setText(QStringLiteral("+"));
    reminderUp_->setAccessibleName(QStringLiteral("+"));
    // Moves the reminder by one day; only the sign of the argument counts. At 90 a step up stays
    // at 90, and at 1 a step down stays at 1. Each direction checks only its own bound, so a
    // stored 120 steps down to 119 and not straight to 90.
    auto step = [this](int by) {
        const std::int64_t now = draft_->summary().renewalReminderDays;
        const std::int64_t next = by > 0 ? std::min<std::int64_t>(now + 1, maxReminderDays)
                                         : std::max<std::int64_t>(now - 1, minReminderDays);
        draft_->editSummary([next](auto& s) { s.renewalReminderDays = next; });
    };
    connect(reminderDown_, &QToolButton::clicked, this, [step] { step(-1); });
    connect(reminderUp_, &QToolButton::clicked, this, [step] { step(+1); });
    stepper->addWidget(reminderLabel_);
    stepper->addWidget(reminderDown_);
    stepper->addWidget(reminderUp_);
    box->addLayout(stepper);
    box->addStretch(1);
    card->addRow(expiryBox_);

    auto* divider = new QFrame(card);
    divider->setObjectName(QStringLiteral("linksDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
    card->addRow(divider);

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    auto* header = new QHBoxLayout;
    linksHeader_ = new QLabel(card);
    linksHeader_->setObjectName(QStringLiteral("linksHeader"));
    linksHeader_->setFont(PeliskFonts::system(12.5, QFont::DemiBold));
    linksHeader_->setWordWrap(true);
    linkMenuButton_ = new QToolButton(card);
    linkMenuButton_->setObjectName(QStringLiteral("linkMenuButton"));
    // The button has no action of its own, so a plain click opens the menu at once.
    linkMenuButton_->setPopupMode(QToolButton::InstantPopup);
    linkMenuButton_->setFont(PeliskFonts::system(11.5));
    linkMenu_ = new QMenu(linkMenuButton_);
    linkMenu_->setObjectName(QStringLiteral("linkMenu"));
    linkMenuButton_->setMenu(linkMenu_);
    connect(linkMenu_, &QMenu::aboutToShow, this, &ItemEditorForm::fillLinkMenu);
    header->addWidget(linksHeader_, 1);
    header->addWidget(linkMenuButton_, 0, Qt::AlignTop);
    links->addLayout(header);
    linkRows_ = new QWidget(card);
    linkRows_->setObjectName(QStringLiteral("linkRows"));
    // showLinkRows() casts this layout back to QVBoxLayout without a check, so its type must not
    // change here alone.
    auto* rows = new QVBoxLayout(linkRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    links->addWidget(linkRows_);
    card->addRow(links);
    return card;
}

// Copies the draft's expiry state into the widgets. The switch is the first widget section 4
// creates, so a null switch means the section is not built yet and there is nothing to show.
void ItemEditorForm::showExpiry() {
    if (!expirySwitch_) return;
    // Stays raised until the last line, as the setters below emit their signals at once. A return
    // added in between would leave it raised, and later clicks and date changes would be ignored.
    showingExpiry_ = true;
    expirySwitch_->setChecked(draft_->hasExpiryDate());
    expiryBox_->setVisible(draft_->hasExpiryDate());
    // The calendar day depends on the zone: an instant at 20:00 UTC is 03:00 on the following day
    // in UTC+7. The picker's handler uses the same zone_, so showing and editing agree on the day.
    const QDate day =
        QDateTime::fromMSecsSinceEpoch(draft_->expiryDateValue().millisecondsSince1970, zone_).date();
    // While the picker has the focus its content is left alone, because setting the date would
    // disturb someone typing it section by section.
    if (!expiryDate_->hasFocus() && expiryDate_->date() != day) expiryDate_->setDate(day);
    const std::int64_t days = draft_->summary().renewalReminderDays;
    // The plural form is looked up with the placeholder still in the text, and the number goes in
    // afterwards: 7 days reads "trước 7 ngày".
    reminderLabel_->setText(
        PeliskViewText::lookupPlural(QStringLiteral("Báo trên khay hệ thống trước %lld ngày"), days, this)
            .replace(QStringLiteral("%lld"), QString::number(days)));
    // At 1 day only the plus button works, at 90 only the minus button, and in between both do.
    reminderDown_->setEnabled(days > minReminderDays);
    reminderUp_->setEnabled(days < maxReminderDays);
    showingExpiry_ = false;
}

// Built each time the menu opens; a relation's entries are made when its
// submenu opens, from the candidates taken when the menu opened.
void ItemEditorForm::fillLinkMenu() {
    linkMenu_->clear();
    // clear() removes the entries, but the submenus are children of the menu and would stay
    // behind, one more set for each opening.
    for (QObject* old : linkMenu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    // All the submenus' handlers share this one list. It has to outlive this call, since they read
    // it only when a submenu opens, and it is freed with the last handler.
    auto candidates = std::make_shared<std::vector<pelisk::VaultItemSummary>>();
    for (auto& s : parts_.navigation.activeNonTrashedSummaries()) {
        // The edited item is left out, so it cannot be linked to itself.
        if (s.id != draft_->summary().id) candidates->push_back(std::move(s));
    }
    for (DependencyRelationKind kind : pelisk::allCases<DependencyRelationKind>()) {
        const QString label = menuText(QString::fromStdString(pelisk::label(kind)));
        // With no other item to link to, a relation gets a disabled hint in place of a submenu.
        if (candidates->empty()) {
            QAction* none =
                linkMenu_->addAction(menuText(viewText(QStringLiteral("Hãy lưu thêm tài khoản khác trước"))));
            none->setObjectName(QStringLiteral("noLinkCandidates"));
            none->setEnabled(false);
            continue;
        }
        QMenu* sub = linkMenu_->addMenu(label);
        sub->setObjectName(QStringLiteral("linkRelationMenu"));
        connect(sub, &QMenu::aboutToShow, this, [this, sub, kind, candidates] {
            // A submenu can open several times while the menu is up; its entries are added only
            // the first time.
            if (!sub->isEmpty()) return;
            const QString entry = viewText(QStringLiteral("%@ (%@)"));
            for (const auto& c : *candidates) {
                const QString text = pelisk::PeliskViewText::fill(
                    entry, {QString::fromStdString(c.title),
                            QString::fromStdString(pelisk::displayName(c.category))});
                QAction* pick = sub->addAction(menuText(text));
                pick->setObjectName(QStringLiteral("linkCandidate"));
                // Copied, because the handler runs long after this loop.
                const pelisk::Uuid target = c.id;
                connect(pick, &QAction::triggered, this, [this, target, kind] {
                    // Each link gets a random id of its own, and that id is what the row's remove
                    // button looks for. Two links to the same item therefore stay separate rows
                    // that can be removed one by one.
                    draft_->editSummary([&](pelisk::VaultItemSummary& s) {
                        s.links.push_back(
                            pelisk::AccountDependencyLink{pelisk::Uuid::random(), target, kind, {}});
                    });
                });
            }
        });
    }
}

// Rebuilds the rows only when the draft's links differ from those last shown. A new title of a
// linked item does not count as a difference, so rows are not redrawn for that alone.
void ItemEditorForm::showLinkRows() {
    if (!linkRows_ || shownLinks_ == draft_->summary().links) return;
    // This copy serves both as the list the rows are built from and as the state the next call
    // compares with.
    shownLinks_ = draft_->summary().links;
    // Out of the tree at once; deleted later, as a row's own button may be calling.
    for (QWidget* old : linkRows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // Without its parent the row also leaves the layout, and the next call's search for
        // children does not meet it again.
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* rows = static_cast<QVBoxLayout*>(linkRows_->layout());
    // The rows take their tint from the text colour at a very low alpha, so it darkens a light
    // theme and lightens a dark one. The colour is fixed when the row is made.
    const QColor text = palette().color(QPalette::WindowText);
    for (const auto& link : shownLinks_) {
        auto* row = new QWidget(linkRows_);
        row->setObjectName(QStringLiteral("linkRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(
            QStringLiteral("QWidget#linkRow { background: rgba(%1, %2, %3, 10); border-radius: 7px; }")
                .arg(text.red())
                .arg(text.green())
                .arg(text.blue()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(6);
        auto* symbol = new PeliskSymbolView(QStringLiteral("link"), 12, PeliskTheme::bronzeGold(), row);
        symbol->setObjectName(QStringLiteral("linkSymbol"));
        symbol->setFixedSize(14, 14);
        auto* relation = new QLabel(row);
        relation->setObjectName(QStringLiteral("linkRelation"));
        relation->setTextFormat(Qt::PlainText);
        relation->setFont(PeliskFonts::system(11));
        relation->setText(QString::fromStdString(pelisk::label(link.relation)) + u':');
        QPalette pal = relation->palette();
        pal.setColor(QPalette::WindowText, PeliskTheme::withAlpha(text, 0.6));
        relation->setPalette(pal);
        auto* target = new QLabel(row);
        target->setObjectName(QStringLiteral("linkTarget"));
        // Titles are free text, and a QLabel left to guess would render one that looks like HTML
        // as formatted text.
        target->setTextFormat(Qt::PlainText);
        target->setFont(PeliskFonts::system(11, QFont::Bold));
        const auto& all = parts_.navigation.allSummaries();
        // A target that is not among the summaries is shown as "Mục đã xóa". The link itself stays
        // in the draft until its remove button is pressed.
        auto found =
            std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id == link.targetItemID; });
        QPalette strong = target->palette();
        strong.setColor(QPalette::WindowText, text);
        target->setPalette(strong);
        target->setText(found != all.end() ? QString::fromStdString(found->title)
                                           : viewText(QStringLiteral("Mục đã xóa")));
        auto* remove = new QPushButton(viewText(QStringLiteral("Gỡ")), row);
        remove->setObjectName(QStringLiteral("linkRemoveButton"));
        remove->setAccessibleName(remove->text());
        remove->setFont(PeliskFonts::system(10.5));
        remove->setStyleSheet(destructiveButtonStyle());
        // Must be a copy: link refers into shownLinks_, which the next rebuild overwrites while
        // this button may still be handling its click.
        const pelisk::Uuid id = link.id;
        // Takes the link out of the draft only; the row goes when showLinkRows() sees the changed
        // list.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            draft_->editSummary([&](pelisk::VaultItemSummary& s) {
                std::erase_if(s.links, [&](const pelisk::AccountDependencyLink& l) { return l.id == id; });
            });
        });
        h->addWidget(symbol);
        h->addWidget(relation);
        h->addWidget(target);
        h->addStretch(1);
        h->addWidget(remove);
        rows->addWidget(row);
    }
}

// Builds section 5, again as a card parented to the form, with its field bound through sync_.
EditorCard* ItemEditorForm::buildNoteSection() {
    auto* card = new EditorCard(QStringLiteral("5. Ghi chú Bảo mật"), QStringLiteral("note.text"), this);
    card->setObjectName(QStringLiteral("noteSection"));
    notesField_ = new PeliskLabeledMultilineField(
        QStringLiteral("Nội dung ghi chú riêng tư"),
        QStringLiteral("Nhập ghi chú bổ sung, hướng dẫn vận hành, mã khôi phục phụ..."), false, 88, card);
    notesField_->setObjectName(QStringLiteral("notesField"));
    fitToMinimumHeight(notesField_);
    // The note belongs to the draft's secret, like the password, so it is edited through
    // editSecret() and not with the summary.
    sync_->bind(
        notesField_, [this] { return QString::fromStdString(draft_->secret().notes); },
        [this](const QString& t) { draft_->editSecret([&](auto& s) { pelisk::assignUtf8(s.notes, t); }); });
    card->addRow(notesField_);
    return card;
}

}  // namespace pelisk
