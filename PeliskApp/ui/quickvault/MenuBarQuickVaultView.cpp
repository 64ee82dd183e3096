/*
 * Shows a small dark view of the vault: a notice while it is locked, and a search field with a
 * short list of item rows while it is unlocked. State changes of the unlock service run refresh(),
 * which picks the part to show and goes on to rebuildRows(); typing in the search calls
 * rebuildRows() directly. That method works from cached summaries, which a changed list, a lock or
 * a vault switch marks as stale, and leaves the row widgets alone when the result is the one
 * already on screen. Rows carry summaries only; their copy and type buttons ask the items service
 * for the secret at the click, through withSecret().
 */
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "analysis/SmartLoginResolver.hpp"
#include "model/ItemKinds.hpp"
#include "model/VaultItemWipe.hpp"
#include "session/ItemsService.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNavigation.hpp"
#include "session/SessionPreferences.hpp"
#include "session/UnlockService.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The name must be Latin-1, as it becomes the object name. The fixed size policy keeps the button
// at its text's size, so spare width in a row goes to the texts beside it.
QPushButton* miniButton(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(PeliskFonts::system(11));
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,0.10); color: white; border: 1px solid "
                       "rgba(255,255,255,0.16); border-radius: 5px; padding: 2px 8px; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.18); }"));
    return b;
}

// One line of vault text, cut with an ellipsis to the width it is given.
class ElidingLabel final : public QLabel {
public:
    // Plain text keeps a title that contains markup from being rendered as such. The Ignored width
    // policy stops a long title from widening the popup, and the accessible name keeps the full
    // text when the visible one is cut.
    explicit ElidingLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(full_);
        setText(full_);
    }

protected:
    // Cuts from full_ and not from the text on display, so a label that grows wider again gets its
    // missing characters back.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// The accessible name takes the text as given, without the treatment that shownLiterally() applies
// for display.
void setButtonText(QPushButton* button, const QString& text) {
    button->setText(PeliskViewText::shownLiterally(text));
    button->setAccessibleName(text);
}

QString secondaryStyle() {
    return QStringLiteral("color: rgba(255,255,255,0.62);");
}

}  // namespace

// The services in `parts` are used by the click handlers for as long as the view lives, so they
// must outlive it. Both callbacks may be empty, and parts.oneClick may be null; each is checked
// before use.
MenuBarQuickVaultView::MenuBarQuickVaultView(Parts parts, AutoTypeAction onTriggerAutoType,
                                             std::function<void()> onOpenMainWindow, QWidget* parent)
    : QWidget(parent),
      parts_(parts),
      onTriggerAutoType_(std::move(onTriggerAutoType)),
      onOpenMainWindow_(std::move(onOpenMainWindow)) {
    setObjectName(QStringLiteral("quickVaultView"));
    setFixedWidth(kWidth);
    // Its own dark ground, whatever the frame around it paints: every text
    // below is drawn light for it.
    QPalette own = palette();
    // Disabled widgets are left out and keep the disabled colours of the inherited palette.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::Window, PeliskTheme::shieldNavyDark());
        own.setColor(group, QPalette::WindowText, Qt::white);
        own.setColor(group, QPalette::Text, Qt::white);
        own.setColor(group, QPalette::ButtonText, Qt::white);
        own.setColor(group, QPalette::Base, PeliskTheme::shieldNavyMid());
        own.setColor(group, QPalette::Button, PeliskTheme::shieldNavyMid());
        own.setColor(group, QPalette::PlaceholderText,
                     PeliskTheme::readableOn(Qt::white, PeliskTheme::shieldNavyMid(), 0.55));
    }
    setPalette(own);
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);

    auto* header = new QHBoxLayout;
    titleSymbol_ =
        new PeliskSymbolView(QStringLiteral("lock.shield.fill"), 15, PeliskTheme::bronzeGold(), this);
    titleSymbol_->setObjectName(QStringLiteral("quickVaultTitleSymbol"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("quickVaultTitle"));
    title_->setFont(PeliskFonts::system(14, QFont::DemiBold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(PeliskTheme::bronzeGold().name()));
    lock_ = miniButton("quickVaultLockButton", this);
    openWindow_ = miniButton("quickVaultOpenWindowButton", this);
    header->addWidget(titleSymbol_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(lock_);
    header->addWidget(openWindow_);
    root->addLayout(header);

    lockedPart_ = new QWidget(this);
    lockedPart_->setObjectName(QStringLiteral("quickVaultLockedPart"));
    auto* locked = new QVBoxLayout(lockedPart_);
    locked->setContentsMargins(0, 0, 0, 0);
    locked->setSpacing(8);
    lockedText_ = new QLabel(lockedPart_);
    lockedText_->setObjectName(QStringLiteral("quickVaultLockedText"));
    lockedText_->setFont(PeliskFonts::system(11.5));
    lockedText_->setStyleSheet(secondaryStyle());
    fingerprint_ = new QPushButton(lockedPart_);
    fingerprint_->setObjectName(QStringLiteral("quickVaultFingerprintButton"));
    PeliskSymbols::apply(fingerprint_, QStringLiteral("touchid"), 14, Qt::black);
    fingerprint_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: black; border-radius: 6px; "
                       "padding: 6px 12px; }")
            .arg(PeliskTheme::bronzeGold().name()));
    fingerprint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    locked->addWidget(lockedText_);
    locked->addWidget(fingerprint_);
    root->addWidget(lockedPart_);

    unlockedPart_ = new QWidget(this);
    unlockedPart_->setObjectName(QStringLiteral("quickVaultUnlockedPart"));
    auto* unlocked = new QVBoxLayout(unlockedPart_);
    unlocked->setContentsMargins(0, 0, 0, 0);
    unlocked->setSpacing(10);
    banner_ = new QFrame(unlockedPart_);
    banner_->setObjectName(QStringLiteral("quickVaultExpiryBanner"));
    // The object name in the selector limits the style to the frame, so the symbol and text inside
    // get no background of their own. HexArgb is needed because the plain colour name would drop
    // the alpha value.
    banner_->setStyleSheet(
        QStringLiteral("#quickVaultExpiryBanner { background: %1; border-radius: 8px; }")
            .arg(PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.15).name(QColor::HexArgb)));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    auto* warning = new PeliskSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                         PeliskTheme::bronzeGold(), banner_);
    warning->setObjectName(QStringLiteral("quickVaultExpirySymbol"));
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("quickVaultExpiryText"));
    bannerText_->setFont(PeliskFonts::system(11.5, QFont::Bold));
    bannerText_->setStyleSheet(QStringLiteral("color: %1;").arg(PeliskTheme::bronzeLight().name()));
    bannerText_->setWordWrap(true);
    bannerText_->setTextFormat(Qt::PlainText);
    bannerRow->addWidget(warning);
    bannerRow->addWidget(bannerText_, 1);
    search_ = new QLineEdit(unlockedPart_);
    search_->setObjectName(QStringLiteral("quickVaultSearchField"));
    search_->setClearButtonEnabled(true);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); color: white; border: 1px solid "
                       "rgba(255,255,255,0.18); border-radius: 6px; padding: 4px 6px; }"
                       "QLineEdit:focus { border-color: %1; }")
            .arg(PeliskTheme::bronzeGold().name()));
    // Rows get a container of their own, so they can be found as its direct children by object
    // name and replaced without touching the banner or the search field.
    rows_ = new QWidget(unlockedPart_);
    rows_->setObjectName(QStringLiteral("quickVaultRows"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    unlocked->addWidget(banner_);
    unlocked->addWidget(search_);
    unlocked->addWidget(rows_);
    root->addWidget(unlockedPart_);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("quickVaultDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.16);"));
    root->addWidget(divider);

    auto* footer = new QHBoxLayout;
    hotKeyHint_ = new QLabel(this);
    hotKeyHint_->setObjectName(QStringLiteral("quickVaultHotKeyHint"));
    hotKeyHint_->setFont(PeliskFonts::system(10.5));
    hotKeyHint_->setStyleSheet(secondaryStyle());
    quit_ = new QPushButton(this);
    quit_->setObjectName(QStringLiteral("quickVaultQuitButton"));
    quit_->setFlat(true);
    quit_->setFont(PeliskFonts::system(10.5));
    quit_->setCursor(Qt::PointingHandCursor);
    quit_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 4px; }")
                             .arg(PeliskTheme::bronzeLight().name()));
    footer->addWidget(hotKeyHint_);
    footer->addStretch(1);
    footer->addWidget(quit_);
    root->addLayout(footer);

    connect(lock_, &QPushButton::clicked, this, [this] { parts_.unlock.lockNow(std::string(lockReason)); });
    connect(openWindow_, &QPushButton::clicked, this, [this] {
        if (onOpenMainWindow_) onOpenMainWindow_();
    });
    connect(fingerprint_, &QPushButton::clicked, this, [this] {
        parts_.unlock.unlockWithTouchID([](std::exception_ptr) { /* the session reports */ });
    });
    connect(quit_, &QPushButton::clicked, this, &MenuBarQuickVaultView::quit);
    connect(search_, &QLineEdit::textChanged, this, &MenuBarQuickVaultView::rebuildRows);
    connect(&parts_.unlock, &UnlockService::stateChanged, this, &MenuBarQuickVaultView::refresh);
    // The folds are the user's titles: gone at every lock and vault switch.
    connect(&parts_.unlock, &UnlockService::isUnlockedChanged, this, &MenuBarQuickVaultView::forgetList);
    connect(&parts_.unlock, &UnlockService::storeChanged, this, &MenuBarQuickVaultView::forgetList);
    // Only marks the copy as stale; the new list is fetched at the next rebuildRows(), so several
    // changes in a row cost one copy.
    connect(&parts_.items, &ItemsService::summariesChanged, this, [this] { candidatesValid_ = false; });

    retranslate();
    refresh();
}

MenuBarQuickVaultView::~MenuBarQuickVaultView() = default;

// While locked, the search field sits in a hidden part and could not take the focus.
void MenuBarQuickVaultView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing goes to the search as soon as the popup opens.
    if (parts_.unlock.isUnlocked()) search_->setFocus(Qt::PopupFocusReason);
}

void MenuBarQuickVaultView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) retranslate();
    QWidget::changeEvent(event);
}

// The Vietnamese texts are themselves the lookup keys, so changing one here also changes the key
// that the string table must contain. Runs once from the constructor and again at each locale
// change.
void MenuBarQuickVaultView::retranslate() {
    const auto t = [this](const char* key) { return PeliskViewText::lookup(QString::fromUtf8(key), this); };
    title_->setText(QStringLiteral("Pelisk"));
    setButtonText(lock_, t("Khóa"));
    setButtonText(openWindow_, t("Mở cửa sổ"));
    lockedText_->setText(t("Kho đang khóa bảo mật."));
    setButtonText(fingerprint_, t("Mở nhanh bằng vân tay"));
    search_->setPlaceholderText(t("Tìm nhanh mật khẩu / đuôi IP / 2FA..."));
    search_->setAccessibleName(t("Tìm nhanh mật khẩu / đuôi IP / 2FA..."));
    hotKeyHint_->setText(t("Gõ nhanh mọi nơi: Ctrl+Shift+\\"));
    setButtonText(quit_, t("Thoát"));
    // Without this, rebuildRows() would find the same ids and revisions and return early, leaving
    // the row buttons in the previous language.
    shownKey_.clear();  // the rows' own texts
    refresh();
}

// Visibility follows the unlock state alone: the fingerprint button also needs an enrolled
// fingerprint, and the footer stays in both states. Can be called at any time and repeatedly,
// since unchanged rows are kept.
void MenuBarQuickVaultView::refresh() {
    const bool unlocked = parts_.unlock.isUnlocked();
    lock_->setVisible(unlocked);
    lockedPart_->setVisible(!unlocked);
    fingerprint_->setVisible(!unlocked && parts_.unlock.hasTouchIDEnrolled());
    unlockedPart_->setVisible(unlocked);
    if (!unlocked) {
        // Both lists are tested because retranslate() empties shownKey_ while rows may still be on
        // screen; shownIDs_ then still tells that there are rows to remove. Hiding the unlocked
        // part alone would leave item titles in its labels.
        if (!shownIDs_.empty() || !shownKey_.empty()) {
            shownIDs_.clear();
            shownKey_.clear();
            for (QWidget* row :
                 rows_->findChildren<QWidget*>(QStringLiteral("quickVaultRow"), Qt::FindDirectChildrenOnly)) {
                row->hide();
                row->deleteLater();
            }
        }
        fitPopup();
        return;
    }
    const std::size_t expiring = parts_.navigation.expiringSoonSummaries().size();
    banner_->setVisible(expiring > 0);
    if (expiring > 0) {
        const auto count = static_cast<long long>(expiring);
        // The count is used twice: to choose the plural form, and then to fill the placeholder in
        // the text that was found.
        bannerText_->setText(PeliskViewText::fill(
            PeliskViewText::lookupPlural(QStringLiteral("Radar: %lld hạ tầng/thẻ sắp hết hạn!"), count, this),
            {QString::number(count)}));
    }
    rebuildRows();
}

// Goes from candidates to results, then to a key, and only then to widgets, so that most of the
// work is skipped when nothing visible changed. The first check matters because a change of the
// search text can call this while the vault is locked.
void MenuBarQuickVaultView::rebuildRows() {
    if (!parts_.unlock.isUnlocked()) return;
    // The items outside the trash, copied once per list; a blank query is only
    // a sort, kept per list and order.
    if (!candidatesValid_) {
        candidates_ = parts_.navigation.activeNonTrashedSummaries();
        candidatesValid_ = true;
        blankResults_.reset();
    }
    const std::string query = search_->text().toStdString();
    // A query made only of spaces, tabs or line breaks counts as blank and takes the cached path;
    // " a" does not.
    const bool blank = query.find_first_not_of(" \t\r\n") == std::string::npos;
    std::vector<VaultItemSummary> searched;
    if (blank && blankResults_ && blankOrder_ == parts_.preferences.sortOrder()) {
        searched = *blankResults_;
    } else {
        searched =
            SmartVaultSearch::filterAndSort(searchCache_, candidates_, query, parts_.preferences.sortOrder());
        // Cut before it is stored, so blankResults_ never holds more than kMaxRows summaries. The
        // order is stored with it, because the same list sorted in another way can have other
        // items at the top.
        if (searched.size() > kMaxRows) searched.resize(kMaxRows);
        if (blank) {
            blankResults_ = searched;
            blankOrder_ = parts_.preferences.sortOrder();
        }
    }
    const std::vector<VaultItemSummary>& results = searched;
    const std::size_t count = std::min(kMaxRows, results.size());
    std::vector<std::pair<Uuid, std::int64_t>> key;
    key.reserve(count);
    // The key covers id, revision and position. An edit that takes an item from revision 3 to 4
    // rebuilds the rows, and so does a swap of two items; a longer query that finds the same items
    // in the same order does not.
    for (std::size_t i = 0; i < count; ++i) key.emplace_back(results[i].id, results[i].revision);
    if (key == shownKey_) return;
    shownKey_ = std::move(key);
    shownIDs_.clear();
    // A row may be the sender of the click that changed the list: never
    // deleted under its own signal.
    for (QWidget* row :
         rows_->findChildren<QWidget*>(QStringLiteral("quickVaultRow"), Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the old row leaves the layout and the screen now;
        // otherwise old and new rows would stand together until then.
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (std::size_t i = 0; i < count; ++i) {
        QWidget* row = makeRow(results[i]);
        rowsLayout_->addWidget(row);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
        shownIDs_.push_back(results[i].id);
    }
    fitPopup();
}

// Builds one row, owned by rows_. `summary` refers into a local vector of rebuildRows(), so each
// click handler captures a copy; a reference would dangle by the time of the click.
QWidget* MenuBarQuickVaultView::makeRow(const VaultItemSummary& summary) {
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("quickVaultRow"));
    row->setProperty("itemID", qs(summary.id.uuidString()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The length is passed along with the pointer, so the symbol name does not have to end in a
    // null character.
    auto* symbol =
        new PeliskSymbolView(QString::fromUtf8(sfSymbolName(summary.category).data(),
                                               static_cast<qsizetype>(sfSymbolName(summary.category).size())),
                             14, PeliskTheme::bronzeGold(), row);
    symbol->setObjectName(QStringLiteral("quickVaultRowSymbol"));
    symbol->setFixedWidth(18);
    layout->addWidget(symbol);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    const QString titleText = qs(summary.title);
    auto* title = new ElidingLabel(titleText, row);
    title->setObjectName(QStringLiteral("quickVaultRowTitle"));
    title->setFont(PeliskFonts::system(11.5, QFont::DemiBold));
    // With the Ignored policy the label could be squeezed down to nothing by the buttons; this
    // keeps the start of the title readable.
    title->setMinimumWidth(40);
    texts->addWidget(title);
    if (!summary.subtitle.empty()) {
        auto* subtitle = new ElidingLabel(qs(summary.subtitle), row);
        subtitle->setObjectName(QStringLiteral("quickVaultRowSubtitle"));
        subtitle->setFont(PeliskFonts::system(10.5));
        subtitle->setStyleSheet(secondaryStyle());
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);

    const QPointer<MenuBarQuickVaultView> self(this);
    // Items without a quick action get no such button; copy and type are added to every row.
    if (const auto meta = SmartLoginResolver::quickRowActionMeta(summary)) {
        auto* action = miniButton("quickVaultRowAction", row);
        setButtonText(action, qs(meta->title));
        // Replaces the name that setButtonText() just set. Several rows can carry the same action
        // title, so the item's title is added to tell them apart in a screen reader.
        action->setAccessibleName(qs(meta->title) + QStringLiteral(" — ") + titleText);
        PeliskSymbols::apply(action, qs(meta->icon), 11, Qt::black);
        action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; "
                                             "border-radius: 5px; padding: 2px 6px; }")
                                  .arg(PeliskTheme::bronzeGold().name()));
        connect(action, &QPushButton::clicked, this, [this, summary] {
            if (auto* coordinator = parts_.oneClick)
                coordinator->triggerFromSummary(summary, std::nullopt, false);
        });
        layout->addWidget(action);
    }
    auto* copy = miniButton("quickVaultRowCopy", row);
    setButtonText(copy, PeliskViewText::lookup(QStringLiteral("Copy"), this));
    // The reason is put together at the click, so it is in the language in use at that moment.
    connect(copy, &QPushButton::clicked, this, [this, summary] {
        const QString reason = PeliskViewText::fill(
            PeliskViewText::lookup(QStringLiteral("Chép mật khẩu \"%@\""), this), {qs(summary.title)});
        // Capturing plain `this` is enough here, because withSecret() checks that the view still
        // exists before it runs the callback.
        withSecret(summary, reason.toStdString(), [this](const VaultItemSecret& secret) {
            parts_.clipboard.copyConcealed(secret.password, kCopySeconds);
        });
    });
    layout->addWidget(copy);
    auto* type = miniButton("quickVaultRowType", row);
    setButtonText(type, PeliskViewText::lookup(QStringLiteral("Gõ"), this));
    connect(type, &QPushButton::clicked, this, [this, summary] {
        withSecret(summary, "Auto-Type \"" + summary.title + "\"",
                   [this, summary](const VaultItemSecret& secret) {
                       if (onTriggerAutoType_) onTriggerAutoType_(summary, secret);
                   });
    });
    layout->addWidget(type);
    return row;
}

// Asks the items service for the secret of one item and passes it to `use` by reference, valid for
// the duration of that call; a callback that needs it longer has to copy it. If the view is
// destroyed before the service answers, the guarded pointer is null and `use` is not called.
void MenuBarQuickVaultView::withSecret(const VaultItemSummary& summary, const std::string& reason,
                                       std::function<void(const VaultItemSecret&)> use) {
    const QPointer<MenuBarQuickVaultView> self(this);
    parts_.items.useSecretOnce(summary, reason, [self, use = std::move(use)](const VaultItemSecret& secret) {
        if (self) use(secret);
    });
}

// Drops the data behind the rows, including the search cache and the stored blank result, which
// hold item titles too. shrink_to_fit() asks for the buffer itself to be released, as clear()
// keeps the capacity. The row widgets are not touched here; refresh() removes them when it finds
// the vault locked.
void MenuBarQuickVaultView::forgetList() {
    searchCache_.clear();
    candidates_.clear();
    candidates_.shrink_to_fit();
    candidatesValid_ = false;
    blankResults_.reset();
}

// The tray's popup follows the panel's height as rows come and go.
void MenuBarQuickVaultView::fitPopup() {
    // Without a surrounding window, window() returns this view itself, which is then left at its
    // size.
    if (QWidget* popup = window(); popup != this) popup->adjustSize();
}

// Locks first, so the vault is closed before the program starts to shut down. No reason is passed,
// unlike with the lock button.
void MenuBarQuickVaultView::quit() {
    parts_.unlock.lockNow(std::nullopt);
    QCoreApplication::quit();
}

}  // namespace pelisk
