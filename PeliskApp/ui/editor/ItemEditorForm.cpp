/*
 * Builds the editor page for a vault item and keeps its widgets in step with an ItemEditorDraft.
 * Edits go into the draft, whose signals come back to refresh the bound fields, the rows that
 * depend on the category, the category card and the expiry and link rows. Saving first turns the
 * tags text and expiry switch into summary values, then hands copies to the items service and
 * waits for its callback. Teardown has an order too: bindings and card go before the draft they
 * read.
 */
#include "ui/editor/ItemEditorForm.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/VaultItemWipe.hpp"
#include "session/ItemsService.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionErrors.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/PeliskSwitch.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/SecretFieldGuard.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/EditorCard.hpp"
#include "ui/editor/EditorFieldSync.hpp"
#include "ui/editor/EditorTextRules.hpp"

namespace pelisk {

using pelisk::VaultItemCategory;

namespace {

// A string_view need not end in a null character, so its length is passed along.
QString fromStd(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The theme's text colour at 60 percent opacity, taken from the palette at the time of the call,
// so it has to be worked out again when the palette changes.
QColor secondary(const QWidget* w) {
    return PeliskTheme::withAlpha(w->palette().color(QPalette::WindowText), 0.6);
}

void colour(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

}  // namespace

// The summary and secret are moved into a draft that is a child of this form, and the clock's
// present time gives the draft its default expiry date. The sections are built before the signals
// are connected and the texts filled in, because the handlers and retranslate() use widgets from
// several sections.
ItemEditorForm::ItemEditorForm(Parts parts, pelisk::VaultItemSummary summary, pelisk::VaultItemSecret secret,
                               Mode mode, QWidget* parent)
    : QWidget(parent),
      parts_(parts),
      mode_(mode),
      draft_(new ItemEditorDraft(std::move(summary), std::move(secret), parts.clock.now(), this)),
      sync_(new EditorFieldSync(this)),
      zone_(QTimeZone::systemTimeZone()) {
    setObjectName(QStringLiteral("itemEditorForm"));
    // The header with "Hủy" and "Lưu Mã hóa" stays in place; only the
    // sections below it scroll.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* headerColumn = new QVBoxLayout;
    headerColumn->setContentsMargins(24, 24, 24, 12);
    buildHeader(headerColumn);
    outer->addLayout(headerColumn);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("itemEditorScroll"));
    // The body takes the width of the viewport. With the horizontal bar switched off, content
    // wider than that could not be scrolled to, so rows have to fit or stack.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An unfilled viewport lets the form's own background show through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("itemEditorBody"));
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(24, 6, 24, 24);
    column_->setSpacing(18);
    column_->addWidget(buildIdentitySection());
    column_->addWidget(buildPasswordSection());
    column_->addWidget(buildExpirySection());
    column_->addWidget(buildNoteSection());
    // The stretch takes up spare height, so the cards stay at the top at their own size.
    column_->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // Must come after the fixed sections are added, since the card is inserted at an index counted
    // among them.
    showCategoryCard();

    connect(draft_, &ItemEditorDraft::summaryChanged, this, &ItemEditorForm::draftSummaryChanged);
    connect(draft_, &ItemEditorDraft::secretChanged, this, &ItemEditorForm::draftSecretChanged);
    connect(draft_, &ItemEditorDraft::tagsTextChanged, sync_, &EditorFieldSync::refresh);
    connect(draft_, &ItemEditorDraft::expiryChanged, this, &ItemEditorForm::showExpiry);
    // The link rows also depend on other items' summaries, so a change in the service clears the
    // record of shown links before the rows are shown again.
    connect(&parts_.items, &pelisk::ItemsService::summariesChanged, this, [this] {
        shownLinks_.clear();
        showLinkRows();
    });
    retranslate();
    showCategoryDependentRows();
    showExpiry();
    showLinkRows();
}

// Returns null when the service has no new-item draft, so callers must check. The item is const
// here, so its summary and secret are copied and edits in the form leave the service's draft as it
// was.
ItemEditorForm* ItemEditorForm::forNewItemDraft(Parts parts, QWidget* parent) {
    const pelisk::FullVaultItem* item = parts.items.activeDraftNewItem();
    if (!item) return nullptr;
    return new ItemEditorForm(parts, item->summary, item->secret, Mode::create, parent);
}

ItemEditorForm::~ItemEditorForm() {
    // Bindings and the card before the drafts they read: fields that lose
    // focus while they are torn down must find nothing to call.
    delete sync_;
    // The draft is still alive here: as a child object it is destroyed only after this body has
    // run. Without a card the delete does nothing.
    delete categoryCard_;
    // The one-time-code secret sits in a plain field: its text is overwritten.
    if (totpField_ != nullptr) {
        // Overwriting the text would otherwise make the input signal a change during teardown.
        const QSignalBlocker quiet(totpField_->input());
        pelisk::SecretFieldGuard::wipeText(totpField_->input());
    }
}

// The zone starts as the system's; setting another one shows the expiry again at once.
void ItemEditorForm::setTimeZone(const QTimeZone& zone) {
    zone_ = zone;
    showExpiry();
}

QString ItemEditorForm::viewText(const QString& key) const {
    return PeliskViewText::lookup(key, this);
}

void ItemEditorForm::buildHeader(QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 4);

    auto* badgeFrame = new QLabel(this);
    badgeFrame->setObjectName(QStringLiteral("categoryBadgeFrame"));
    badgeFrame->setFixedSize(40, 40);
    // The selector names this one object, so the tint and rounded corners do not spread to the
    // symbol inside it. An alpha of 38 out of 255 is about 15 percent.
    badgeFrame->setStyleSheet(QStringLiteral(
        "QLabel#categoryBadgeFrame { background: rgba(217, 167, 106, 38); border-radius: 10px; }"));
    auto* badgeLayout = new QHBoxLayout(badgeFrame);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badge_ = new PeliskSymbolView(QString(), 21, PeliskTheme::bronzeGold(), badgeFrame);
    badge_->setObjectName(QStringLiteral("categoryBadge"));
    badgeLayout->addWidget(badge_, 0, Qt::AlignCenter);
    header->addWidget(badgeFrame);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("editorHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(PeliskFonts::system(17, QFont::Bold));
    heading_->setWordWrap(true);
    subheading_ = new QLabel(this);
    subheading_->setObjectName(QStringLiteral("editorSubheading"));
    subheading_->setTextFormat(Qt::PlainText);
    subheading_->setFont(PeliskFonts::system(11));
    subheading_->setWordWrap(true);
    titles->addWidget(heading_);
    titles->addWidget(subheading_);
    header->addLayout(titles, 1);

    // A new item has nothing stored to delete, so the button exists only in edit mode, and
    // retranslate() tests for it before use.
    if (mode_ == Mode::edit) {
        deleteButton_ = new QPushButton(this);
        deleteButton_->setObjectName(QStringLiteral("deleteButton"));
        PeliskSymbols::apply(deleteButton_, QStringLiteral("trash"), 13, PeliskTheme::rgb(0.92, 0.34, 0.32));
        deleteButton_->setStyleSheet(destructiveButtonStyle());
        connect(deleteButton_, &QPushButton::clicked, this, &ItemEditorForm::deleteRequested);
        header->addWidget(deleteButton_);
    }
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setFlat(true);
    connect(cancelButton_, &QPushButton::clicked, this, &ItemEditorForm::cancel);
    header->addWidget(cancelButton_);

    saveButton_ = new QPushButton(this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setFont(PeliskFonts::system(13, QFont::DemiBold));
    PeliskButtonStyle::prominent(saveButton_);
    PeliskSymbols::apply(saveButton_, QStringLiteral("lock.fill"), 13, PeliskButtonStyle::prominentText());
    connect(saveButton_, &QPushButton::clicked, this, [this] { commitEdits(); });
    header->addWidget(saveButton_);
    column->addLayout(header);
}

EditorCard* ItemEditorForm::buildIdentitySection() {
    auto* card = new EditorCard(QStringLiteral("1. Định danh & Phân loại"), QStringLiteral("tag.fill"), this);
    card->setObjectName(QStringLiteral("identitySection"));

    auto* row1 = editorRow();
    const CaptionedPicker category =
        captionedPicker(card, 230, QStringLiteral("categoryCaption"), QStringLiteral("categoryPicker"));
    categoryCaption_ = category.caption;
    categoryPicker_ = category.picker;
    // An entry carries its category as item data, and lookups go by that data, not by position.
    // The text stays empty until retranslate() fills it in.
    for (VaultItemCategory c : pelisk::allCases<VaultItemCategory>()) {
        categoryPicker_->addItem(
            PeliskSymbols::icon(fromStd(pelisk::sfSymbolName(c)), 14, PeliskTheme::bronzeGold()), QString(),
            static_cast<int>(c));
    }
    // activated is emitted only for a choice by the user, so setting the index from code in
    // showCategoryDependentRows() does not come back here as a new choice.
    connect(categoryPicker_, &QComboBox::activated, this, [this](int index) {
        chooseCategory(static_cast<VaultItemCategory>(categoryPicker_->itemData(index).toInt()));
    });
    row1->addWidget(category.column);

    titleField_ =
        new PeliskLabeledField(QStringLiteral("Tên gợi nhớ (Bỏ trống sẽ tự đặt theo IP / Tên miền)"),
                               EditorTextRules::titlePlaceholder(draft_->summary().category), false, card);
    titleField_->setObjectName(QStringLiteral("titleField"));
    // A typed character goes through the setter into the draft, which signals
    // draftSummaryChanged(), which refreshes the fields. The title has focus during this, so the
    // refresh skips it and the cursor stays put.
    sync_->bind(
        titleField_, [this] { return QString::fromStdString(draft_->summary().title); },
        [this](const QString& t) { draft_->editSummary([&](auto& s) { s.title = t.toStdString(); }); });
    row1->addWidget(titleField_, 1);
    card->addRow(row1);

    auto* row2 = editorRow();
    auto* folder =
        new PeliskLabeledField(QStringLiteral("Thư mục (Tùy chọn)"),
                               QStringLiteral("VD: Hệ thống pelisk.vn, Cá nhân, Khách hàng..."), false, card);
    folder->setObjectName(QStringLiteral("folderField"));
    sync_->bind(
        folder, [this] { return EditorTextRules::showOptional(draft_->summary().folder); },
        [this](const QString& t) {
            draft_->editSummary([&](auto& s) { s.folder = EditorTextRules::storeOptional(t); });
        });
    auto* tags = new PeliskLabeledField(QStringLiteral("Thẻ Tags (Ngăn cách bằng dấu phẩy)"),
                                        QStringLiteral("VD: prod, tokyo, quan-trong"), false, card);
    tags->setObjectName(QStringLiteral("tagsField"));
    // Tags stay one free text while being typed. Splitting them on each keystroke would drop the
    // empty piece after a fresh comma, so that is left to commitEdits().
    sync_->bind(
        tags, [this] { return draft_->tagsText(); }, [this](const QString& t) { draft_->setTagsText(t); });
    row2->addWidget(folder, 1);
    row2->addWidget(tags, 1);
    card->addRow(row2);

    urlField_ = new PeliskLabeledField(QStringLiteral("Địa chỉ Web / URL đăng nhập"),
                                       QStringLiteral("https://..."), false, card);
    urlField_->setObjectName(QStringLiteral("urlField"));
    sync_->bind(
        urlField_, [this] { return EditorTextRules::showOptional(draft_->summary().primaryURL); },
        [this](const QString& t) {
            draft_->editSummary([&](auto& s) { s.primaryURL = EditorTextRules::storeOptional(t); });
        });
    card->addRow(urlField_);

    stepUpSwitch_ = new PeliskSwitch(card);
    stepUpSwitch_->setObjectName(QStringLiteral("stepUpSwitch"));
    stepUpSwitch_->setFont(PeliskFonts::system(12.5));
    // toggled also fires when code sets the switch. The comparison stops a value that came from
    // the draft from being written back and signalled again.
    connect(stepUpSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != draft_->summary().requiresStepUpAuth)
            draft_->editSummary([on](auto& s) { s.requiresStepUpAuth = on; });
    });
    card->column()->addSpacing(4);
    card->addRow(stepUpSwitch_);
    return card;
}

// Picking the present category again also arrives here, and without the early return it would
// replace the typed details with empty ones. A real change discards the old details, which
// setDetails() wipes.
void ItemEditorForm::chooseCategory(VaultItemCategory category) {
    if (category == draft_->summary().category) return;
    // Between these two calls the category is already new while the details are still old.
    // Listeners to the first signal must cope with that, and the card does by looking at the
    // details alone.
    draft_->editSummary([category](auto& s) { s.category = category; });
    draft_->setDetails(pelisk::VaultCategoryDetails::empty(category));
}

// The sync covers only bound fields; the badge, heading, switch, visibility, expiry and links are
// set by hand.
void ItemEditorForm::draftSummaryChanged() {
    sync_->refresh();
    showCategoryDependentRows();
    showExpiry();
    showLinkRows();
}

void ItemEditorForm::draftSecretChanged() {
    sync_->refresh();
    showCategoryCard();
}

// The card follows the case of the details, not the category.
void ItemEditorForm::showCategoryCard() {
    // While the case stays the same the existing card is only refreshed, which keeps its widgets
    // in place as the user types in them. Only a different case, or the lack of a card, leads on
    // to a rebuild.
    const auto kind = draft_->secret().details.kind();
    if (categoryCard_ && categoryCard_->detailsCase() == kind) {
        categoryCard_->refresh();
        return;
    }
    // A note without a card is already in its final state. A note that still has another kind's
    // card goes on, so that the old card is taken down.
    if (!categoryCard_ && kind == pelisk::VaultCategoryDetails::Case::secureNote) return;
    if (categoryCard_) {
        // Out of the tree at once; deleted once its own events are done.
        CategoryEditorCard* old = categoryCard_;
        // Cleared before the old card is hidden, so that whatever runs in response no longer finds
        // it through this member.
        categoryCard_ = nullptr;
        column_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    categoryCard_ = specializedEditorCard(*draft_, this);
    // Index 2 puts the card after the identity section (0) and the password section (1), before
    // the expiry. No card is a valid outcome and leaves the column as it is.
    if (categoryCard_) column_->insertWidget(2, categoryCard_);
}

void ItemEditorForm::showCategoryDependentRows() {
    const VaultItemCategory c = draft_->summary().category;
    badge_->setSymbol(fromStd(pelisk::sfSymbolName(c)));
    const QString key =
        mode_ == Mode::create ? QStringLiteral("Thêm mới: %@") : QStringLiteral("Chỉnh sửa: %@");
    // The name goes in after the lookup, so a translation can put its %@ wherever its word order
    // needs it.
    heading_->setText(
        viewText(key).replace(QStringLiteral("%@"), QString::fromStdString(pelisk::displayName(c))));
    // The category's number is looked up in the item data to find its position in the list.
    categoryPicker_->setCurrentIndex(categoryPicker_->findData(static_cast<int>(c)));
    // Visibility does not touch the draft. A URL typed for a login stays in the summary when a
    // category without the URL row is chosen, and shows again on the way back.
    urlField_->setVisible(c == VaultItemCategory::login || c == VaultItemCategory::hosting ||
                          c == VaultItemCategory::softwareLicense);
    passwordSection_->setVisible(c != VaultItemCategory::identityDoc && c != VaultItemCategory::secureNote);
    totpField_->setVisible(c == VaultItemCategory::login || c == VaultItemCategory::hosting ||
                           c == VaultItemCategory::socialMedia || c == VaultItemCategory::serverSSH);
    // If this flips the switch, its toggled handler sees a value equal to the draft's and writes
    // nothing.
    stepUpSwitch_->setChecked(draft_->summary().requiresStepUpAuth);
    // The placeholder follows the category; the kit reads it as a key.
    titleField_->input()->setPlaceholderText(viewText(EditorTextRules::titlePlaceholder(c)));
}

// In create mode the service is told to drop its draft, which may destroy this form. The guarded
// pointer is then null and the signal is not emitted. In edit mode only the signal is sent.
void ItemEditorForm::cancel() {
    const bool create = mode_ == Mode::create;
    pelisk::ItemsService& items = parts_.items;
    QPointer<ItemEditorForm> alive(this);
    if (create) items.cancelNewItemDraft();
    if (alive) emit cancelled();
}

// Tags text and expiry live outside the summary while being edited, so they are folded in before
// it is copied. "prod, , tokyo" becomes two tags, and a switched-off expiry stores no date even
// though the draft still remembers one.
void ItemEditorForm::commitEdits() {
    draft_->editSummary([this](pelisk::VaultItemSummary& s) {
        s.tags = EditorTextRules::splitTags(draft_->tagsText().toStdString());
        s.expiresAt = draft_->hasExpiryDate() ? std::optional(draft_->expiryDateValue()) : std::nullopt;
    });
    // Copies: the session may drop the page, and with it this form, while it saves.
    const pelisk::VaultItemSummary summary = draft_->summary();
    pelisk::VaultItemSecret secret = draft_->secret();
    pelisk::storewipe::WipedSecret wipe{secret};
    QPointer<ItemEditorForm> alive(this);
    // The save runs on the session's worker; the form stays open until it landed.
    saveButton_->setEnabled(false);
    // The callback captures only the guarded pointer, since the form may be gone when the save
    // ends. Until then the disabled button keeps a second save from being started with it.
    parts_.items.saveItem(summary, secret, [alive](std::exception_ptr error) {
        ItemEditorForm* form = alive.data();
        if (form == nullptr) return;
        // Enabled again after a failure too, so the user can retry; saved is emitted only when
        // there was no error.
        form->saveButton_->setEnabled(true);
        if (!error) emit form->saved();
    });
}

void ItemEditorForm::changeEvent(QEvent* event) {
    // A palette change needs the same pass as a locale change, because retranslate() also sets
    // colours worked out from the palette.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) retranslate();
    QWidget::changeEvent(event);
}

void ItemEditorForm::retranslate() {
    // A change event may arrive while the form is still being constructed, before there is a
    // header to fill in.
    if (!heading_) return;
    showCategoryDependentRows();
    subheading_->setText(viewText(
        QStringLiteral("Mọi trường thông tin dưới đây sẽ được khóa AES-256-GCM trước khi ghi xuống đĩa.")));
    colour(subheading_, secondary(this));
    if (deleteButton_) {
        deleteButton_->setText(viewText(QStringLiteral("Xóa mục")));
        deleteButton_->setAccessibleName(deleteButton_->text());
    }
    cancelButton_->setText(viewText(QStringLiteral("Hủy")));
    cancelButton_->setAccessibleName(cancelButton_->text());
    saveButton_->setText(viewText(QStringLiteral("Lưu Mã hóa")));
    saveButton_->setAccessibleName(saveButton_->text());
    categoryCaption_->setText(viewText(QStringLiteral("Danh mục")));
    colour(categoryCaption_, secondary(this));
    categoryPicker_->setAccessibleName(categoryCaption_->text());
    // Texts are replaced in place through the stored category, so the entries, their order and the
    // current choice stay the same.
    for (int i = 0; i < categoryPicker_->count(); ++i) {
        const auto c = static_cast<VaultItemCategory>(categoryPicker_->itemData(i).toInt());
        categoryPicker_->setItemText(i, QString::fromStdString(pelisk::displayName(c)));
    }
    stepUpSwitch_->setText(
        viewText(QStringLiteral("Bảo vệ 2 lớp (Yêu cầu quét lại vân tay mỗi khi bấm Xem mục này)")));
    stepUpSwitch_->setAccessibleName(stepUpSwitch_->text());
    // The colour is written into style sheets as fixed text, which does not follow the palette by
    // itself; these sheets are therefore rebuilt on each pass.
    const QColor text = palette().color(QPalette::WindowText);
    strongButton_->setStyleSheet(borderedButtonStyle(text));
    passphraseButton_->setStyleSheet(borderedButtonStyle(text));
    for (QLabel* l : {expiryDateLabel_, reminderLabel_, linksHeader_}) colour(l, text);
    linkMenuButton_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: rgba(128, 128, 128, 40); border: 1px solid "
                       "rgba(128, 128, 128, 90); "
                       "border-radius: 5px; padding: 3px 8px; } QToolButton::menu-indicator { image: none; }")
            .arg(text.name(QColor::HexArgb)));
    strongButton_->setText(viewText(QStringLiteral("Sinh Pass Mạnh")));
    strongButton_->setAccessibleName(strongButton_->text());
    passphraseButton_->setText(viewText(QStringLiteral("Passphrase")));
    passphraseButton_->setAccessibleName(passphraseButton_->text());
    expirySwitch_->setText(
        viewText(QStringLiteral("Bật Radar nhắc trước ngày hết hạn (VPS, Tên miền, SSL, Token, Thẻ)")));
    expirySwitch_->setAccessibleName(expirySwitch_->text());
    expiryDateLabel_->setText(viewText(QStringLiteral("Ngày hết hạn:")));
    expiryDate_->setAccessibleName(expiryDateLabel_->text());
    // The picker keeps the format it was made with and its width for it.
    if (const QString format = locale().dateFormat(QLocale::ShortFormat);
        expiryDate_->displayFormat() != format) {
        expiryDate_->setDisplayFormat(format);
        expiryDate_->updateGeometry();
    }
    linksHeader_->setText(
        viewText(QStringLiteral("Liên kết phụ thuộc (Phân tích rủi ro dây chuyền Blast-Radius)")));
    linkMenuButton_->setText(viewText(QStringLiteral("+ Gắn liên kết tài khoản gốc...")));
    linkMenuButton_->setAccessibleName(linkMenuButton_->text());
    // As after a change in the service, the record is emptied first, so the link rows are not
    // compared with what was shown before the new language or colours.
    shownLinks_.clear();
    showExpiry();
    showLinkRows();
}

}  // namespace pelisk
