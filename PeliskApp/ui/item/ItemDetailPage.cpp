/*
 * Builds the page that shows one vault item and keeps its time-dependent parts current. The
 * constructor stacks a header, an action bar and a card for each kind of content the item has,
 * then calls tick, which fills in the expiry banner and the one-time code and can be called again
 * with a later time. Buttons hold no logic of their own: they pass the request to the
 * ItemDetailAndEditorView or the items service. Reveal and copy actions carry a picker function
 * that is applied to a secret obtained at the click, so a concealed field's value does not sit in
 * its widget beforehand.
 */
#include "ui/item/ItemDetailPage.hpp"
#include "ui/SecretText.hpp"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include "analysis/SmartLoginResolver.hpp"
#include "display/ItemDisplayFormatter.hpp"
#include "platform/terminal/SSHConnectionScript.hpp"
#include "session/ItemsService.hpp"
#include "session/SecretTools.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionNotices.hpp"
#include "ui/PeliskButtonStyle.hpp"
#include "ui/PeliskFlowLayout.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/ItemRows.hpp"

namespace pelisk {

using namespace itempage;

namespace {

// Orange marks an expiry that is near or past. Red is for the delete buttons, an exposed password
// and a one-time code about to run out. Green is for a password the breach check did not find.
const QColor orange(0xf0, 0x8c, 0x1a);
const QColor red(0xe0, 0x3e, 0x36);
const QColor green(0x2f, 0xa8, 0x4f);

// Multiplies the point size, so the base font must have one: Qt reports -1 for a font sized in
// pixels, and the product would then be unusable. A 10 pt base with factor 1.6 gives 16 pt.
QFont scaled(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factor);
    f.setWeight(weight);
    return f;
}

QFont mono(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal) {
    // The 12 is only a starting size. The next line replaces it with the base font's size times
    // the factor, so monospaced values scale together with the text around them.
    QFont f = PeliskFonts::monospaced(12, weight);
    f.setPointSizeF(base.pointSizeF() * factor);
    return f;
}

QString dateText(const QWidget* w, Date date) {
    // The moment is turned into local time before the date is taken, so the day shown is the
    // user's day and not the UTC one. The format follows the widget's own locale, which the
    // constructor copies from the view.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(date.millisecondsSince1970);
    return w->locale().toString(at.date(), QLocale::ShortFormat);
}

// Splits six-character codes only: "123456" becomes "123 456", while an eight-digit code comes
// back unchanged. The result is for display. The copy button computes its own code, so the space
// never reaches the clipboard.
QString groupedCode(const std::string& code) {
    const QString c = qs(code);
    return c.size() == 6 ? c.left(3) + QLatin1Char(' ') + c.right(3) : c;
}

// The capsule's text past maxTextWidth loses its start (a host keeps its
// domain); the whole text stays its accessible name and tooltip.
QWidget* capsule(const QString& text, const QFont& font, const QString& objectName, qreal alpha,
                 QWidget* parent, int maxTextWidth = 180) {
    // Measured with the same font the label gets, otherwise the cut would not match the drawn
    // width. The limit covers the text alone; the padding from the style sheet comes on top of it.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideLeft, maxTextWidth);
    auto* label = plainLabel(shown, font, objectName, parent);
    if (shown != text) {
        label->setAccessibleName(text);
        label->setToolTip(text);
    }
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
            .arg(PeliskTheme::bronzeGold().name(),
                 PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), alpha).name(QColor::HexArgb)));
    // Keeps the capsule at its natural size, so the coloured background hugs the text instead of
    // stretching with the row.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace

// The order of the addWidget calls is the order on screen. Parts that depend on optional data are
// added only when that data is there, and some builders rely on the check made here. reveal_ is
// read from the view once; nothing in the code below changes it, so a page shows the password
// either open or masked for as long as it lives.
ItemDetailPage::ItemDetailPage(ItemDetailAndEditorView& view, const VaultItemSummary& summary,
                               const VaultItemSecret& secret, QWidget* parent)
    : QWidget(parent), view_(view), summary_(summary), secret_(secret), reveal_(view.revealPassword()) {
    setObjectName(QStringLiteral("itemDetailPage"));
    // Set before any child is built, because dateText formats with this widget's locale while the
    // cards are being made.
    setLocale(view.locale());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* headerBlock = new QWidget(this);
    headerBlock->setObjectName(QStringLiteral("itemHeaderBlock"));
    auto* headerColumn = new QVBoxLayout(headerBlock);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(12);
    headerColumn->addWidget(header());
    headerColumn->addWidget(actionBar());
    column->addWidget(headerBlock);

    // One time value serves both the banner check and the first tick, so the two cannot disagree
    // when midnight falls between them.
    const Date now = view.nowTick();
    // This check is the precondition of expiryBanner, which dereferences summary_.expiresAt
    // without testing it.
    if (summary_.daysUntilExpiry(now)) column->addWidget(expiryBanner());
    column->addWidget(mainCard());
    // A null result means the item has no such section, and then nothing is added to the column.
    if (QWidget* section = specializedDetailsSection()) column->addWidget(section);
    if (!secret.customFields.empty()) column->addWidget(customFieldsCard());
    column->addWidget(attachmentsSection());
    if (!summary_.links.empty()) column->addWidget(linksCard());
    if (!secret.notes.empty()) column->addWidget(noteCard());
    if (!secret.passwordHistory.empty()) column->addWidget(historyGroup());
    column->addStretch(1);
    // Has to come last: expiryBanner and totpBlock create their labels empty, and only the tick
    // puts the number of days, the code and the countdown into them.
    tick(now);
}

// ---- header and action bar ----

QWidget* ItemDetailPage::header() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("itemTitleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* tile = new PeliskSymbolView(qs(std::string(sfSymbolName(summary_.category))), 26,
                                      PeliskTheme::bronzeGold(), row);
    tile->setObjectName(QStringLiteral("itemCategoryTile"));
    tile->setFixedSize(50, 50);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;")
            .arg(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.15).name(QColor::HexArgb)));
    // Qt paints a style sheet background on a custom QWidget subclass only when this attribute is
    // set; without it the rounded tile behind the symbol could be missing.
    tile->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title =
        wrappingLabel(qs(summary_.title), scaled(font(), 1.6, QFont::Bold), QStringLiteral("itemTitle"), row);
    titleRow->addWidget(title);
    // The badge is left out when the title already contains it, so a title ending in "4242" is not
    // followed by a "4242" capsule. The comparison is exact, including upper and lower case. An
    // empty badge is dropped too, since find reports an empty string at position 0.
    if (auto badge = ItemDisplayFormatter::quickBadge(summary_);
        badge && summary_.title.find(*badge) == std::string::npos) {
        QFont f = PeliskFonts::monospaced(11.5, QFont::Bold);
        titleRow->addWidget(capsule(qs(*badge), f, QStringLiteral("itemQuickBadge"), 0.16, row));
    }
    if (summary_.requiresStepUpAuth) {
        // A tool button is used because it can draw a symbol beside its text. It works as a label:
        // no click is connected, and without a focus policy the Tab key passes it by.
        auto* badge = new QToolButton(row);
        badge->setObjectName(QStringLiteral("itemStepUpBadge"));
        badge->setText(viewText(this, QStringLiteral("2-Lớp")));
        badge->setAccessibleName(badge->text());
        badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        badge->setEnabled(true);
        badge->setFocusPolicy(Qt::NoFocus);
        applySymbol(badge, QStringLiteral("touchid"), 11, PeliskTheme::bronzeGold());
        badge->setFont(scaled(font(), 0.85, QFont::Bold));
        badge->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 8px; "
                           "padding: 1px 7px; }")
                .arg(PeliskTheme::bronzeGold().name(),
                     PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.18).name(QColor::HexArgb)));
        titleRow->addWidget(badge);
    }
    // Takes up the spare width, so the badges stay next to the title rather than drifting to the
    // far edge.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    QString line = qs(displayName(summary_.category));
    if (!summary_.subtitle.empty()) line += QStringLiteral(" · ") + qs(summary_.subtitle);
    auto* category = wrappingLabel(line, font(), QStringLiteral("itemCategoryLine"), row);
    setTextColor(category, secondaryColor(this));
    texts->addWidget(category);
    layout->addLayout(texts, 1);
    return row;
}

// Builds one of two sets of buttons. An item in the trash gets restore and permanent delete and
// returns early, so login, Auto-Type, handover and editing are not offered for it. Otherwise the
// login button depends on what SmartLoginResolver finds, and the rest are always present. The
// clicks are connected with the view as receiver, so Qt drops the connections when either the
// button or the view is destroyed.
QWidget* ItemDetailPage::actionBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("itemActionBar"));
    // Wraps in a narrow column rather than needing sideways scrolling; "Sửa"
    // and "Xóa" stay together at the end.
    auto* row = new PeliskFlowLayout(bar, 8, 8);
    ItemDetailAndEditorView* view = &view_;

    if (summary_.isTrashed) {
        auto* restore =
            actionButton(viewText(this, QStringLiteral("Khôi phục")), QStringLiteral("itemRestoreButton"),
                         QStringLiteral("arrow.uturn.backward"), bar);
        PeliskButtonStyle::prominent(restore);
        // The symbol is applied a second time so that it takes the text colour of the prominent
        // style instead of the one actionButton gave it.
        applySymbol(restore, QStringLiteral("arrow.uturn.backward"), 14, PeliskButtonStyle::prominentText());
        connect(restore, &QPushButton::clicked, view, &ItemDetailAndEditorView::restoreCurrentItem);
        row->addWidget(restore);
        auto* purge = actionButton(viewText(this, QStringLiteral("Xóa vĩnh viễn")),
                                   QStringLiteral("itemPermanentDeleteButton"),
                                   QStringLiteral("trash.slash.fill"), bar);
        setTextColor(purge, red);
        connect(purge, &QPushButton::clicked, view, &ItemDetailAndEditorView::askPermanentDelete);
        row->addWidget(purge);
        return bar;
    }

    // Without a resolved action there is no login button, and no browser menu either, as that is
    // nested inside this branch.
    if (auto action = SmartLoginResolver::resolve(summary_, secret_)) {
        auto* oneClick = actionButton(qs(action->buttonTitle()), QStringLiteral("itemOneClickButton"),
                                      qs(std::string(action->sfSymbolName())), bar);
        QFont f = oneClick->font();
        f.setWeight(QFont::DemiBold);
        oneClick->setFont(f);
        PeliskButtonStyle::prominent(oneClick);
        applySymbol(oneClick, qs(std::string(action->sfSymbolName())), 14,
                    PeliskButtonStyle::prominentText());
        // The first argument names a browser, with nullopt for no particular one; the second asks
        // for a private window. The menu entries below use the same call with other combinations.
        connect(oneClick, &QPushButton::clicked, view, [view] { view->runOneClick(std::nullopt, false); });
        row->addWidget(oneClick);
        if (action->supportsBrowserSelection()) {
            auto* menuButton = new QToolButton(bar);
            menuButton->setObjectName(QStringLiteral("itemBrowserMenuButton"));
            menuButton->setText(viewText(this, QStringLiteral("Ẩn danh / Trình duyệt")));
            menuButton->setAccessibleName(menuButton->text());
            menuButton->setToolTip(
                viewText(this, QStringLiteral("Mở ở Chế độ Ẩn danh (đăng nhập nhiều tài khoản song song) "
                                              "hoặc chọn Trình duyệt")));
            menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The button has no action of its own, so a click anywhere on it opens the menu at
            // once.
            menuButton->setPopupMode(QToolButton::InstantPopup);
            applySymbol(menuButton, QStringLiteral("eyeglasses"), 14, palette().color(QPalette::ButtonText));
            PeliskButtonStyle::bordered(menuButton);
            auto* menu = new QMenu(menuButton);
            menu->setObjectName(QStringLiteral("itemBrowserMenu"));
            menu->addAction(viewText(this, QStringLiteral("Đăng nhập Cửa sổ Ẩn danh (Đa tài khoản)")), view,
                            [view] { view->runOneClick(std::nullopt, true); });
            // The launcher may be absent. The menu then keeps just its first entry, the private
            // window with no browser named.
            if (const auto& launcher = view_.services().oneClick) {
                const auto browsers = launcher->installedBrowsers();
                if (!browsers.empty()) {
                    menu->addSeparator();
                    for (const auto& b : browsers) {
                        // The handler captures the browser by value because the list is local to
                        // this block and is gone long before the user opens the menu.
                        menu->addAction(viewText(this, QStringLiteral("Mở bằng %@"), qs(b.name)), view,
                                        [view, b] { view->runOneClick(b, false); });
                    }
                }
                // Puts a single separator ahead of the first private-window entry and none when no
                // browser is installed. With browsers A and B the menu reads: private login,
                // separator, open with A, open with B, separator, private in A, private in B.
                bool separated = false;
                for (const auto& b : browsers) {
                    if (!separated) menu->addSeparator();
                    separated = true;
                    menu->addAction(viewText(this, QStringLiteral("Ẩn danh trên %@"), qs(b.name)), view,
                                    [view, b] { view->runOneClick(b, true); });
                }
            }
            menuButton->setMenu(menu);
            row->addWidget(menuButton);
        }
    }
    auto* autoType =
        actionButton(viewText(this, QStringLiteral("Auto-Type")), QStringLiteral("itemAutoTypeButton"),
                     QStringLiteral("keyboard.badge.ellipsis"), bar);
    autoType->setToolTip(viewText(
        this, QStringLiteral("Tự gõ trực tiếp vào cửa sổ trước đó không qua Clipboard (Ctrl+Shift+\\)")));
    connect(autoType, &QPushButton::clicked, view, &ItemDetailAndEditorView::triggerAutoType);
    row->addWidget(autoType);
    auto* handover =
        actionButton(viewText(this, QStringLiteral("Bàn giao .html")), QStringLiteral("itemHandoverButton"),
                     QStringLiteral("shippingbox.fill"), bar);
    connect(handover, &QPushButton::clicked, view, &ItemDetailAndEditorView::openHandover);
    row->addWidget(handover);
    row->addStretch();
    // The flow layout wraps whole widgets, so putting both buttons into one container is what
    // stops a line break from falling between them.
    auto* tail = new QWidget(bar);
    tail->setObjectName(QStringLiteral("itemEditActions"));
    auto* tailRow = new QHBoxLayout(tail);
    tailRow->setContentsMargins(0, 0, 0, 0);
    tailRow->setSpacing(8);
    auto* edit = actionButton(viewText(this, QStringLiteral("Sửa")), QStringLiteral("itemEditButton"),
                              QStringLiteral("pencil"), tail);
    connect(edit, &QPushButton::clicked, view, &ItemDetailAndEditorView::beginEditing);
    tailRow->addWidget(edit);
    auto* trash =
        actionButton(viewText(this, QStringLiteral("Xóa")), QStringLiteral("itemTrashButton"), {}, tail);
    applySymbol(trash, QStringLiteral("trash"), 14, red);
    setTextColor(trash, red);
    trash->setToolTip(viewText(this, QStringLiteral("Chuyển mục này vào Thùng rác")));
    connect(trash, &QPushButton::clicked, view, &ItemDetailAndEditorView::deleteOrTrashCurrentItem);
    tailRow->addWidget(trash);
    row->addWidget(tail);
    return bar;
}

// ---- banner ----

QWidget* ItemDetailPage::expiryBanner() {
    // Builds only the frame of the banner. The text stays empty and the accent is provisional
    // until updateBanner runs, as both depend on the current time. Only the expiry date on the
    // right is final, since it does not change with the time.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("itemExpiryBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(10, 10, 10, 10);
    auto* symbol = new PeliskSymbolView(QStringLiteral("calendar.badge.clock"), 14, orange, banner_);
    symbol->setObjectName(QStringLiteral("itemExpiryBannerSymbol"));
    row->addWidget(symbol);
    bannerText_ =
        plainLabel({}, scaled(font(), 0.9, QFont::Bold), QStringLiteral("itemExpiryBannerText"), banner_);
    row->addWidget(bannerText_);
    row->addStretch(1);
    auto* date = plainLabel(dateText(this, *summary_.expiresAt), scaled(font(), 0.9),
                            QStringLiteral("itemExpiryBannerDate"), banner_);
    row->addWidget(date);
    // Makes the next updateBanner write its text even if the day count happens to equal lastDays_.
    bannerShown_ = false;
    return banner_;
}

// Brings the banner in line with the given time. It does nothing when the item has no banner, and
// returns early while the day count is unchanged, so frequent ticks do not set the style sheet
// again and again.
void ItemDetailPage::updateBanner(Date now) {
    if (!banner_) return;
    const auto days = summary_.daysUntilExpiry(now);
    if (!days) return;
    const long long d = *days;
    if (bannerShown_ && d == lastDays_) return;
    bannerShown_ = true;
    lastDays_ = d;
    ++lastTickUpdates_;
    // Orange covers both an overdue item and one with 0 to 14 days left; from 15 days on the
    // accent is gold. With d = 14 the banner is orange, with d = 15 gold.
    QColor accent = orange;
    if (d < 0) {
        // d is negative here, so the sign is turned for the text: three days past expiry arrives
        // as -3 and is shown as 3.
        bannerText_->setText(viewText(this, QStringLiteral("ĐÃ QUÁ HẠN %lld NGÀY!"), -d));
    } else {
        bannerText_->setText(viewText(this, QStringLiteral("Thời hạn gia hạn: còn %lld ngày"), d));
        if (d >= 15) accent = PeliskTheme::bronzeGold();
    }
    banner_->setProperty("accentColor", accent.name());
    banner_->setStyleSheet(
        QStringLiteral("#itemExpiryBanner { background: %1; border-radius: 10px; } QLabel { color: %2; }")
            .arg(PeliskTheme::withAlpha(accent, 0.14).name(QColor::HexArgb), accent.name()));
    // The style sheet above colours the labels by its QLabel rule; the symbol holds a colour of
    // its own and has to be told separately.
    if (auto* symbol = banner_->findChild<PeliskSymbolView*>()) symbol->setColor(accent);
}

// ---- main card ----

itempage::SelectableSecretText* ItemDetailPage::valueText(const QString& text, const QFont& font, bool wrap,
                                                          const QString& objectName) {
    // Makes the selectable text used for field values, notes and old passwords. Text the user
    // selects and copies by hand is routed to the view's copyPlain with the same 15 seconds as the
    // Copy buttons, so both ways of copying follow one rule.
    auto* value = new SelectableSecretText(text, font, wrap, objectName);
    ItemDetailAndEditorView* view = &view_;
    const std::string toast = viewText(this, QStringLiteral("Đã chép ẩn (tự xóa sau 15s)")).toStdString();
    value->setOnCopy([view, toast](const std::string& selected) { view->copyPlain(selected, 15, toast); });
    return value;
}

// Builds one row of label, value and buttons. The value parameter is used for display only;
// revealing and copying both go through pick, so the two can differ on purpose, as with a card
// number. For a concealed row value is not read at all, and the widget starts with the mask. An
// empty masked argument selects the common rowMask.
QWidget* ItemDetailPage::fieldRow(const QString& label, const std::string& value, bool concealed, Pick pick,
                                  const QString& objectName, const QString& masked) {
    // Created without a parent; the card's layout takes it over when the caller adds the row.
    auto* row = new QWidget;
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = plainLabel(label, scaled(font(), 0.9), objectName + QStringLiteral("Label"), row);
    caption->setFixedWidth(labelColumnWidth);
    caption->setWordWrap(true);
    setTextColor(caption, secondaryColor(this));
    layout->addWidget(caption, 0, Qt::AlignTop);
    const QString mask = masked.isEmpty() ? rowMask : masked;
    QString revealed = concealed ? QString() : qs(value);
    // Declared after the string it guards, because C++ destroys locals in reverse order: the guard
    // has to run while the string still exists.
    const WipeOnExit wipeRevealed(revealed);
    // Binds a reference to one of the two strings, so no further copy of the value is made that
    // the guard would not cover.
    const QString& shown = concealed ? mask : revealed;
    auto* text = valueText(shown, mono(font(), 0.95), true, objectName + QStringLiteral("Value"));
    if (concealed) {
        // A mask must not be selectable, or the user could copy the bullets in place of the value.
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        // The mask stays on one line; the buttons wrap instead.
        text->setMinimumWidth(QFontMetrics(text->font()).horizontalAdvance(mask) + 12);
    }
    text->setAccessibleName(label);
    layout->addWidget(text, 1, Qt::AlignTop);
    auto* buttons = new QWidget(row);
    buttons->setObjectName(objectName + QStringLiteral("Actions"));
    auto* flow = new PeliskFlowLayout(buttons, 6, 6);
    if (concealed) {
        // The handler captures the id, the service and a guarded pointer to the text, not the
        // page. The secret is looked up by id at the moment of revealing.
        const Uuid id = summary_.id;
        ItemsService* items = &view_.items();
        QPointer<SelectableSecretText> target(text);
        // Switches the row between mask and value. Turning it off restores the mask and blocks
        // selection again. Turning it on obtains the secret and applies pick; when no secret is
        // available for this id, the mask stays.
        auto show = [items, id, pick, target, mask](bool on) {
            if (!target) return;
            if (!on) {
                target->setDisplayedText(mask);
                target->setTextInteractionFlags(Qt::NoTextInteraction);
                return;
            }
            const VaultItemSecret* s = items->decryptedCurrentSecret(id);
            if (!s) return;
            std::string clear = pick(*s);
            target->setDisplayedText(qs(clear));
            // Comes after the text has been handed to the widget, as the wipe destroys the content
            // of this local string.
            secureWipe(clear);
            target->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        };
        flow->addWidget(revealToggle(objectName + QStringLiteral("Reveal"), show, false, buttons));
    }
    auto* copy = actionButton(viewText(this, QStringLiteral("Copy")), objectName + QStringLiteral("Copy"), {},
                              buttons);
    // A page can hold many buttons that just say "Copy"; adding the field's label lets a screen
    // reader tell them apart.
    copy->setAccessibleName(viewText(this, QStringLiteral("Copy")) + QStringLiteral(" ") + label);
    ItemDetailAndEditorView* view = &view_;
    const std::string toast =
        viewText(this, QStringLiteral("Đã chép ẩn \"%@\" (tự xóa sau 15s)"), label).toStdString();
    // Copying works whether or not the row is revealed, since the value comes from pick and not
    // from the text on screen.
    connect(copy, &QPushButton::clicked, view,
            [view, pick, toast] { view->copyFromSecret(pick, 15, toast); });
    flow->addWidget(copy);
    // No alignment: the buttons get the row's whole height, so a second line
    // of them is never cut off.
    layout->addWidget(buttons, 0);
    return row;
}

// Makes a checkable button that calls show with the new state and swaps its own caption. Each
// toggle also registers a function in concealers_, through which concealRevealedRows can close it
// again.
QWidget* ItemDetailPage::revealToggle(const QString& objectName, std::function<void(bool)> show, bool shown,
                                      QWidget* parent) {
    auto* toggle = actionButton(viewText(this, shown ? QStringLiteral("Ẩn") : QStringLiteral("Hiện")),
                                objectName, {}, parent);
    toggle->setCheckable(true);
    // Set before the signal is connected, so giving the button its initial state does not call
    // show.
    toggle->setChecked(shown);
    const QString showText = viewText(this, QStringLiteral("Hiện"));
    const QString hideText = viewText(this, QStringLiteral("Ẩn"));
    connect(toggle, &QPushButton::toggled, toggle, [toggle, show, showText, hideText](bool on) {
        show(on);
        toggle->setText(on ? hideText : showText);
        toggle->setAccessibleName(toggle->text());
    });
    // Entries are not taken out of concealers_ when a button goes away, so each holds a guarded
    // pointer and does nothing once its button is destroyed.
    QPointer<QPushButton> guarded(toggle);
    concealers_.push_back([guarded] {
        // Unchecking the button emits toggled, and the handler above then restores the mask and
        // the caption. Calling show directly would leave the button saying the row is still open.
        if (guarded && guarded->isChecked()) guarded->setChecked(false);
    });
    return toggle;
}

// Closes the rows opened through revealToggle. The main password is not among them: its button
// goes to the view's setRevealPassword instead.
void ItemDetailPage::concealRevealedRows() {
    for (const auto& conceal : concealers_) conceal();
}

// Puts the everyday fields into one card: host, account, password with its breach result, and the
// one-time code. Each is left out when the item has no value for it.
QWidget* ItemDetailPage::mainCard() {
    auto* card = new ItemCard(QStringLiteral("itemMainCard"), 10);
    if (summary_.primaryURL && !summary_.primaryURL->empty()) {
        const std::string url = *summary_.primaryURL;
        // The address comes from the summary, so this picker ignores the secret it is given and
        // returns its captured copy. It exists because fieldRow copies through a picker in every
        // case.
        card->column()->addWidget(fieldRow(
            viewText(this, QStringLiteral("Địa chỉ / Host")), url, false,
            [url](const VaultItemSecret&) { return url; }, QStringLiteral("hostRow")));
    }
    if (const std::string account = secret_.primaryUsernameForAutoType(); !account.empty()) {
        // A card number is shown as its last four digits only; Copy gives it whole.
        const bool isCard = summary_.category == VaultItemCategory::bankCard;
        const QString digits = qs(account);
        // Four bullets, a space and the last four digits: a number ending in 4242 is shown as
        // "•••• 4242". The picker below returns the whole account, which is why Copy is not
        // shortened.
        const QString lastFour = QString(4, QChar(0x2022)) + QLatin1Char(' ') + digits.right(4);
        card->column()->addWidget(fieldRow(
            viewText(this, QStringLiteral("Tài khoản / Định danh")),
            isCard ? lastFour.toStdString() : account, false,
            [](const VaultItemSecret& s) { return s.primaryUsernameForAutoType(); },
            QStringLiteral("accountRow")));
    }
    ItemDetailAndEditorView* view = &view_;
    if (!secret_.password.empty()) {
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("passwordRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* caption = plainLabel(viewText(this, QStringLiteral("Mật khẩu chính")), scaled(font(), 0.9),
                                   QStringLiteral("passwordRowLabel"), row);
        caption->setFixedWidth(labelColumnWidth);
        setTextColor(caption, secondaryColor(this));
        layout->addWidget(caption);
        // The text view keeps a copy of its own; this one is overwritten.
        QString shownPassword = reveal_ ? qs(secret_.password) : QString();
        const WipeOnExit wipeShown(shownPassword);
        auto* value = valueText(reveal_ ? shownPassword : passwordMask, mono(font(), 1.05), false,
                                QStringLiteral("passwordValue"));
        // As in fieldRow, the mask cannot be selected; with the password shown, selection and
        // copying by hand work.
        if (!reveal_) value->setTextInteractionFlags(Qt::NoTextInteraction);
        value->setAccessibleName(caption->text());
        // The value, then its buttons at the end; in a narrow column the
        // buttons go under the value, as many to a line as fit.
        auto* buttons = new QWidget(row);
        buttons->setObjectName(QStringLiteral("passwordRowActions"));
        auto* flow = new PeliskFlowLayout(buttons, 6, 6);
        flow->addWidget(value);
        flow->addStretch();
        auto* toggle = actionButton(viewText(this, reveal_ ? QStringLiteral("Ẩn") : QStringLiteral("Hiện")),
                                    QStringLiteral("passwordRevealButton"), {}, buttons);
        // The click asks the view for the opposite of the state this page was built with. The text
        // is not swapped here, unlike in the rows made by revealToggle.
        const bool reveal = reveal_;
        connect(toggle, &QPushButton::clicked, view, [view, reveal] { view->setRevealPassword(!reveal); });
        flow->addWidget(toggle);
        auto* copy = actionButton(viewText(this, QStringLiteral("Copy ẩn (15s)")),
                                  QStringLiteral("passwordCopyButton"), {}, buttons);
        const std::string toast =
            viewText(this, QStringLiteral("Đã chép ẩn mật khẩu (tự xóa sau 15s)")).toStdString();
        connect(copy, &QPushButton::clicked, view, [view, toast] {
            view->copyFromSecret([](const VaultItemSecret& s) { return s.password; }, 15, toast);
        });
        flow->addWidget(copy);
        auto* check = actionButton(viewText(this, QStringLiteral("Kiểm tra rò rỉ")),
                                   QStringLiteral("passwordBreachCheckButton"), {}, buttons);
        connect(check, &QPushButton::clicked, view, &ItemDetailAndEditorView::checkHIBP);
        flow->addWidget(check);
        layout->addWidget(buttons, 1);
        card->column()->addWidget(row);
        // The result belongs to the view, not to this page, so a newly built page can show a check
        // that was started earlier. Without a status there is no line at all.
        if (view_.breachCheckStatus()) {
            using State = ItemDetailAndEditorView::BreachCheckState;
            const State state = view_.breachCheckState();
            QString shown;
            switch (state) {
                case State::checking:
                    shown = viewText(this,
                                     QStringLiteral("Đang kiểm tra ẩn danh (chỉ gửi 5 ký tự đầu SHA-1)..."));
                    break;
                case State::unreachable:
                    shown = viewText(this, QStringLiteral("Không thể kết nối máy chủ kiểm tra ẩn danh."));
                    break;
                case State::exposed:
                    shown = viewText(
                        this,
                        QStringLiteral(
                            "NGUY HIỂM: Mật khẩu này đã bị lộ %lld lần trên Internet — hãy đổi ngay!"),
                        static_cast<long long>(view_.breachCount()));
                    break;
                case State::safe:
                    shown = viewText(
                        this,
                        QStringLiteral("AN TOÀN: Chưa từng xuất hiện trong các vụ lộ dữ liệu công khai."));
                    break;
            }
            auto* line = plainLabel(shown, scaled(font(), 0.9), QStringLiteral("breachCheckStatus"), card);
            line->setWordWrap(true);
            // Keeps the state on the label as a number, so it can be read without parsing the
            // translated text.
            line->setProperty("breachState", static_cast<int>(state));
            // Only a finding has a colour: a check under way or one that could
            // not reach the server says nothing about the password.
            if (state == State::exposed) setTextColor(line, red);
            if (state == State::safe) setTextColor(line, green);
            card->column()->addWidget(line);
        }
    }
    // totpBlock returns null for an item without a usable code, and the card then ends with the
    // password part.
    if (QWidget* totp = totpBlock()) card->column()->addWidget(totp);
    return card;
}

// Builds the one-time code row with empty labels for updateTotp to fill. For a missing, empty or
// invalid secret it returns null before totpCode_ is assigned, which is also what makes updateTotp
// skip such an item.
QWidget* ItemDetailPage::totpBlock() {
    if (!secret_.totpSecret || secret_.totpSecret->empty()) return nullptr;
    // Generates a code merely to learn whether the secret is valid. The code is not shown from
    // here, so it is wiped at once.
    if (auto code = SecretTools::oneTimeCodeIfValid(*secret_.totpSecret, view_.nowTick()))
        secureWipe(code->code);
    else
        return nullptr;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("totpBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    auto* line = divider(block);
    line->setObjectName(QStringLiteral("totpDivider"));
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    auto* caption = plainLabel(viewText(this, QStringLiteral("Mã 2FA TOTP")), scaled(font(), 0.9),
                               QStringLiteral("totpLabel"), block);
    caption->setFixedWidth(labelColumnWidth);
    setTextColor(caption, secondaryColor(this));
    row->addWidget(caption);
    // Code and countdown, then Copy at the end; Copy goes under them when narrow.
    auto* values = new QWidget(block);
    values->setObjectName(QStringLiteral("totpValues"));
    auto* flow = new PeliskFlowLayout(values, 8, 6);
    QFont codeFont = PeliskFonts::monospaced(22, QFont::Bold);
    totpCode_ = plainLabel({}, codeFont, QStringLiteral("totpCode"), values);
    flow->addWidget(totpCode_);
    totpCountdown_ = plainLabel({}, mono(font(), 0.9), QStringLiteral("totpCountdown"), values);
    setTextColor(totpCountdown_, secondaryColor(this));
    flow->addWidget(totpCountdown_);
    flow->addStretch();
    row->addWidget(values, 1);
    auto* copy = actionButton(viewText(this, QStringLiteral("Copy 2FA")), QStringLiteral("totpCopyButton"),
                              {}, values);
    ItemDetailAndEditorView* view = &view_;
    const Uuid itemID = summary_.id;
    const QString toast = viewText(this, QStringLiteral("Đã chép mã 2FA %@"));
    // Computes a new code at the click instead of taking the label's text, so the copy is right
    // even if the code changed since the last tick, and it has no grouping space.
    connect(copy, &QPushButton::clicked, view, [view, itemID, toast] {
        const VaultItemSecret* s = view->items().decryptedCurrentSecret(itemID);
        if (!s || !s->totpSecret) return;
        view->parts().notices.attempt([&] {
            std::string code = SecretTools::oneTimeCode(*s->totpSecret, view->parts().clock.now()).code;
            // A code is kept for 20 seconds here, against 15 for passwords and fields. The message
            // includes the code itself, so both uses have to be done before the wipe on the next
            // line.
            view->copyPlain(code, 20, PeliskViewText::fill(toast, {qs(code)}).toStdString());
            secureWipe(code);
        });
    });
    flow->addWidget(copy);
    column->addLayout(row);
    return block;
}

// Refreshes code, colour and countdown, touching only what changed since the last call. The secret
// is fetched for each call and not stored in the page. If it is unavailable or yields no valid
// code, the labels keep their last content.
void ItemDetailPage::updateTotp(Date now) {
    if (!totpCode_) return;
    const VaultItemSecret* secret = view_.items().decryptedCurrentSecret(summary_.id);
    if (!secret || !secret->totpSecret) return;
    std::optional<TOTPSnapshot> valid = SecretTools::oneTimeCodeIfValid(*secret->totpSecret, now);
    if (!valid) return;
    TOTPSnapshot& snap = *valid;
    // The display string has to be made first, because the next line wipes the snapshot's code.
    const QString code = groupedCode(snap.code);
    secureWipe(snap.code);
    // Red starts at five seconds left; at six the code is still gold.
    const bool isRed = snap.secondsRemaining < 6;
    if (code != lastCode_) {
        totpCode_->setText(code);
        lastCode_ = code;
        ++lastTickUpdates_;
    }
    // A negative lastSeconds_ means no countdown has been shown yet, and forces the colour to be
    // set even when isRed equals lastRed_. This block therefore has to stay ahead of the one
    // below, which overwrites lastSeconds_.
    if (isRed != lastRed_ || lastSeconds_ < 0) {
        setTextColor(totpCode_, isRed ? red : PeliskTheme::bronzeGold());
        totpCode_->setProperty("codeColor", (isRed ? red : PeliskTheme::bronzeGold()).name());
        lastRed_ = isRed;
        ++lastTickUpdates_;
    }
    // The counter adds one per changed part. Going from 12 to 11 seconds counts 1, from 6 to 5
    // counts 2 with the colour, and from 1 to 30 with a new code counts 3.
    if (snap.secondsRemaining != lastSeconds_) {
        totpCountdown_->setText(viewText(this, QStringLiteral("(%llds)"), snap.secondsRemaining));
        lastSeconds_ = snap.secondsRemaining;
        ++lastTickUpdates_;
    }
}

// Brings the page to the given time. The counter is reset first because both updates add to it;
// afterwards lastTickUpdates_ tells how many parts this one tick changed, and 0 means nothing was
// redrawn.
void ItemDetailPage::tick(Date now) {
    lastTickUpdates_ = 0;
    updateTotp(now);
    updateBanner(now);
}

// ---- custom fields, links, note, history ----

QWidget* ItemDetailPage::customFieldsCard() {
    auto* card = new ItemCard(QStringLiteral("customFieldsCard"), 8);
    QFont headline = scaled(font(), 1.1, QFont::Bold);
    card->column()->addWidget(plainLabel(viewText(this, QStringLiteral("Trường tùy chỉnh")), headline,
                                         QStringLiteral("customFieldsCardTitle"), card));
    int i = 0;
    for (const auto& field : secret_.customFields) {
        // The picker keeps the field's id rather than its value or position, so it finds the right
        // field in whatever secret it is handed later.
        const Uuid id = field.id;
        card->column()->addWidget(fieldRow(
            qs(field.label), field.value, field.kind == CustomFieldKind::concealed,
            [id](const VaultItemSecret& s) {
                for (const auto& f : s.customFields)
                    if (f.id == id) return f.value;
                // Reached when the field no longer exists in that secret; the row then yields an
                // empty value. It has to be a std::string, as both returns of the lambda must have
                // the same type.
                return std::string();
            },
            QStringLiteral("customFieldRow%1").arg(i++)));
    }
    return card;
}

// Lists the linked items as flat buttons that open their target. A link stores only the target's
// id, so the title is looked up among all summaries, and a link whose target is not found there is
// passed over.
QWidget* ItemDetailPage::linksCard() {
    auto* card = new ItemCard(QStringLiteral("linksCard"), 8);
    card->column()->addWidget(plainLabel(viewText(this, QStringLiteral("Liên kết Sinh thái Tài khoản")),
                                         scaled(font(), 1.1, QFont::Bold), QStringLiteral("linksCardTitle"),
                                         card));
    int i = 0;
    for (const auto& link : summary_.links) {
        const VaultItemSummary* target = nullptr;
        for (const auto& s : view_.parts().navigation.allSummaries()) {
            if (s.id == link.targetItemID) {
                target = &s;
                break;
            }
        }
        if (!target) continue;
        auto* row = new QHBoxLayout;
        auto* relation = plainLabel(qs(label(link.relation)) + QStringLiteral(":"), scaled(font(), 0.9),
                                    QStringLiteral("linkRelation%1").arg(i), card);
        setTextColor(relation, secondaryColor(this));
        row->addWidget(relation);
        auto* button = actionButton(qs(target->title), QStringLiteral("linkTarget%1").arg(i), {}, card);
        button->setFlat(true);
        button->setStyleSheet({});  // a link, not a bordered button
        // Setting an invalid QVariant removes a dynamic property in Qt. Together with the cleared
        // style sheet this takes the button out of the shared button styling.
        button->setProperty(PeliskButtonStyle::property, QVariant());
        setTextColor(button, PeliskTheme::bronzeGold());
        // The handler keeps a copy of the id, not the target pointer, which is used only while
        // this row is being built.
        const Uuid targetID = target->id;
        ItemsService* items = &view_.items();
        connect(button, &QPushButton::clicked, this, [items, targetID] { items->selectItem(targetID); });
        row->addWidget(button);
        row->addStretch(1);
        card->column()->addLayout(row);
        // Advanced only for rows that are shown, so the names stay consecutive: of three links
        // with the second missing, the others become linkTarget0 and linkTarget1.
        ++i;
    }
    return card;
}

// Shows the note in one of three forms: whole when it is short, a scrolling view when it is long
// and the view says all of it was asked for, and otherwise a preview with a button below it.
QWidget* ItemDetailPage::noteCard() {
    auto* card = new ItemCard(QStringLiteral("noteCard"), 6);
    card->column()->addWidget(plainLabel(viewText(this, QStringLiteral("Ghi chú Bảo mật")),
                                         scaled(font(), 1.1, QFont::Bold), QStringLiteral("noteCardTitle"),
                                         card));
    QString full = qs(secret_.notes);
    const WipeOnExit wipeFull(full);
    // A note of exactly kNoteInlineLength still counts as short. The length is in UTF-16 units, so
    // many emoji count as two or more.
    if (full.size() <= kNoteInlineLength) {
        auto* note = valueText(full, font(), true, QStringLiteral("noteText"));
        note->setAccessibleName(viewText(this, QStringLiteral("Ghi chú Bảo mật")));
        card->column()->addWidget(note);
        return card;
    }
    // A long note is never fitted to its height: laying out a megabyte on
    // every resize froze the window. Its first part comes first; all of it
    // goes into a scrolling view of fixed height when the user asks.
    const bool showAll = view_.fullNoteShown();
    auto* note = valueText(QString(), font(), true, QStringLiteral("noteText"));
    note->setAccessibleName(viewText(this, QStringLiteral("Ghi chú Bảo mật")));
    if (showAll) {
        // The widget was created empty and becomes a scrolling one before the text goes in, so the
        // long text is not measured for a full-height layout first.
        note->makeScrolling(kLongNoteHeight);
        note->setDisplayedTextInRuns(full, kLongNoteRun);
        card->column()->addWidget(note);
        return card;
    }
    qsizetype cut = kNotePreviewLength;
    // Finds a cut that does not split a visible character. The 16 extra units let the finder see
    // whether a character continues past the cut. If an emoji takes the units cut - 1 and cut,
    // position cut lies inside it and the preview ends at cut - 1.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, full.left(cut + 16));
    graphemes.setPosition(static_cast<int>(cut));
    if (!graphemes.isAtBoundary()) cut = graphemes.toPreviousBoundary();
    note->setDisplayedText(full.left(cut) + QStringLiteral("…"));
    card->column()->addWidget(note);
    auto* more = new QPushButton(viewText(this, QStringLiteral("Hiện toàn bộ ghi chú (%lld ký tự)"),
                                          static_cast<long long>(full.size())),
                                 card);
    more->setObjectName(QStringLiteral("noteShowAllButton"));
    more->setAccessibleName(more->text());
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    ItemDetailAndEditorView* view = &view_;
    // The page does not expand the note itself. The choice is kept by the view and read through
    // fullNoteShown when a note card is built.
    connect(more, &QPushButton::clicked, this, [view] { view->showFullNote(); });
    card->column()->addWidget(more, 0, Qt::AlignLeft);
    return card;
}

// Lists earlier passwords under a heading that folds. Whether it is open is stored in the view, so
// a page built later starts in the same state. The rows are made in either case; folding only
// changes whether they are visible.
QWidget* ItemDetailPage::historyGroup() {
    auto* card = new ItemCard(QStringLiteral("historyGroup"), 8, 14);
    auto* toggle = new QToolButton(card);
    toggle->setObjectName(QStringLiteral("historyToggle"));
    toggle->setText(viewText(this, QStringLiteral("Lịch sử Mật khẩu Cũ (%lld phiên bản)"),
                             static_cast<long long>(secret_.passwordHistory.size())));
    toggle->setAccessibleName(toggle->text());
    toggle->setCheckable(true);
    // Set before toggled is connected, so restoring the state does not report it back to the view.
    toggle->setChecked(view_.historyExpanded());
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(view_.historyExpanded() ? Qt::DownArrow : Qt::RightArrow);
    toggle->setAutoRaise(true);
    card->column()->addWidget(toggle);
    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("historyEntries"));
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);
    int i = 0;
    for (const auto& entry : secret_.passwordHistory) {
        auto* row = new QHBoxLayout;
        auto* previous = valueText(qs(entry.previousPassword), mono(font(), 0.9), false,
                                   QStringLiteral("historyPassword%1").arg(i));
        previous->setAccessibleName(toggle->text());
        row->addWidget(previous, 1);
        auto* reason =
            plainLabel(qs(entry.reason), scaled(font(), 0.8), QStringLiteral("historyReason%1").arg(i), body);
        setTextColor(reason, secondaryColor(this));
        row->addWidget(reason);
        auto* date = plainLabel(dateText(this, entry.changedAt), scaled(font(), 0.8),
                                QStringLiteral("historyDate%1").arg(i), body);
        setTextColor(date, secondaryColor(this));
        row->addWidget(date);
        auto* copy = actionButton(viewText(this, QStringLiteral("Copy")),
                                  QStringLiteral("historyCopy%1").arg(i), {}, body);
        // As with custom fields, the copy handler holds the entry's id and searches the secret at
        // the click. An entry that is no longer there gives an empty string.
        const Uuid id = entry.id;
        ItemDetailAndEditorView* view = &view_;
        const std::string toast = viewText(this, QStringLiteral("Đã chép mật khẩu lịch sử")).toStdString();
        connect(copy, &QPushButton::clicked, view, [view, id, toast] {
            view->copyFromSecret(
                [id](const VaultItemSecret& s) {
                    for (const auto& e : s.passwordHistory)
                        if (e.id == id) return e.previousPassword;
                    return std::string();
                },
                15, toast);
        });
        row->addWidget(copy);
        rows->addLayout(row);
        ++i;
    }
    // The initial visibility is set by hand, because the handler below runs only on later changes.
    body->setVisible(view_.historyExpanded());
    card->column()->addWidget(body);
    ItemDetailAndEditorView* view = &view_;
    // Saves the new state in the view, then updates arrow and body together. The body is the
    // context object, so the connection ends with it and the handler cannot run on a destroyed
    // body.
    connect(toggle, &QToolButton::toggled, body, [view, body, toggle](bool on) {
        view->setHistoryExpanded(on);
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        body->setVisible(on);
    });
    return card;
}

// ---- commands shown for pasting ----

std::string ItemDetailPage::shellQuoted(const std::string& value) {
    // Leaves a value unquoted only if every byte is an ASCII letter, a digit or one of . _ @ : /
    // -, which keeps simple commands readable: my_key.pem stays as it is, while "my key.pem" is
    // passed on for quoting. The test for empty is needed because all_of is true for an empty
    // range, and an empty argument without quotes would vanish from the command. Bytes of accented
    // letters fail the test, so such values are quoted too.
    const bool plain = !value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '@' || c == ':' || c == '/' || c == '-';
    });
    return plain ? value : SSHConnectionScript::shellQuoted(value);
}

}  // namespace pelisk
