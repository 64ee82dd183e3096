// The screen around the forms: backdrop, hero, card with the mode tabs and the
// vault pill, banners, trust badges and the language menu; the view state and
// how it reaches the widgets.
#include "ui/unlock/UnlockAndSetupView.hpp"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/AppLanguage.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionPreferences.hpp"
#include "session/UnlockService.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/LiquidGlassCard.hpp"
#include "ui/LiquidGlassFields.hpp"
#include "ui/LiquidGlassPrimaryButton.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"
#include "ui/unlock/UnlockViewInternals.hpp"

namespace pelisk {

using namespace UnlockLook;
using pelisk::AppLanguage;

namespace {

constexpr int cardWidth = 492;

// The length is passed because a string_view need not end in a null character.
QString fromStd(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The dark scheme of the whole screen, whatever the desktop's.
void darkScheme(QWidget* w) {
    // The colours are set without a colour group, so the active, inactive and disabled states
    // share them. Roles not named here keep the widget's own values.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, PeliskTheme::shieldNavyDark());
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Base, PeliskTheme::shieldNavyMid());
    pal.setColor(QPalette::Button, PeliskTheme::shieldNavyMid());
    pal.setColor(QPalette::PlaceholderText, white(0.4));
    pal.setColor(QPalette::Highlight, PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.6));
    w->setPalette(pal);
}

// The scrolled column: never squeezed below its natural height (the card's
// width is fixed, so that height is known); the scroll area scrolls instead.
class ScrollColumn final : public QWidget {
public:
    // The resizable scroll area fits the column to the viewport but respects this minimum.
    // Reporting the layout's full size hint is what makes a short window scroll instead of
    // squashing the card.
    QSize minimumSizeHint() const override {
        return layout() ? layout()->sizeHint() : QWidget::minimumSizeHint();
    }
};

// The card has a fixed width, but a column asks its height for the column's
// own width: answer for the card's.
class FixedWidthCard final : public LiquidGlassCard {
public:
    using LiquidGlassCard::LiquidGlassCard;
    // Asked for the height at 860, wrapped text would need fewer lines than at the real 492, and
    // the card would get too little room.
    int heightForWidth(int) const override { return LiquidGlassCard::heightForWidth(width()); }
};

// A menu is a window of its own, and Qt does not pass a parent's palette and font on to windows
// unless WA_WindowPropagation is set. The parent owns the menu.
QMenu* darkMenu(QWidget* parent, const QString& name) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    menu->setAttribute(Qt::WA_WindowPropagation);
    darkScheme(menu);
    return menu;
}

}  // namespace

// The result becomes part of the tabs' object names, such as "modeTab_unlock", so changing a
// string renames a tab. There is no default label, which lets a compiler that checks switches
// point out an enumerator left without a case.
QString UnlockAndSetupView::rawValue(ScreenMode mode) {
    switch (mode) {
        case ScreenMode::unlock:
            return QStringLiteral("unlock");
        case ScreenMode::createNew:
            return QStringLiteral("createNew");
        case ScreenMode::shamirRecover:
            return QStringLiteral("shamirRecover");
    }
    return {};
}

// The section builders called here create the widgets that refresh writes to and collect the
// retranslators, so they all run before built_ is set; until then refresh and retranslate return
// at once. The unlock service and the preferences are held by reference and must outlive the
// screen. The starting mode depends on the vault file, and the texts are filled in last.
UnlockAndSetupView::UnlockAndSetupView(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(parts), picker_(std::make_unique<QFileDialogFilePicker>(this)) {
    setObjectName(QStringLiteral("unlockAndSetupView"));
    darkScheme(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    backdrop_ = new LiquidAmbientBackdrop(this);
    backdrop_->setObjectName(QStringLiteral("unlockBackdrop"));
    outer->addWidget(backdrop_);

    // The scrolling column; nothing opaque between the backdrop and the card's glass.
    scroll_ = new QScrollArea(backdrop_);
    scroll_->setObjectName(QStringLiteral("unlockScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column grows with the viewport, which gives the stretches at its two ends room to work.
    // With both scroll bars hidden, a column taller than the window still scrolls by wheel.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* column = new ScrollColumn;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(22);
    // Shares the spare height with the stretch at the end of the column, which keeps hero, card
    // and badges near the vertical middle. In a low window both shrink to nothing.
    rows->addStretch(1);
    rows->addSpacing(12);
    rows->addWidget(brandHeroSection(), 0, Qt::AlignHCenter);

    auto* cardColumn = new QWidget;
    auto* cardRows = new QVBoxLayout(cardColumn);
    cardRows->setContentsMargins(0, 0, 0, 0);
    cardRows->setSpacing(18);
    cardRows->addWidget(modeSwitcherAndVaultPill());
    auto* divider = new GlassShapeFrame(0, white(0.14), Qt::transparent);
    divider->setObjectName(QStringLiteral("cardDivider"));
    divider->setFixedHeight(1);
    cardRows->addWidget(divider);
    // The three forms sit in the same column, and refresh shows the one that matches the mode.
    // Hidden widgets take no room in a box layout, so the card's height follows the visible form.
    cardRows->addWidget(unlockGlassForm());
    cardRows->addWidget(createVaultGlassForm());
    cardRows->addWidget(shamirRecoveryGlassForm());
    cardRows->addWidget(errorBanner());
    cardRows->addWidget(statusBanner(), 0, Qt::AlignLeft);
    auto* card = new FixedWidthCard(28, 26, cardColumn);
    card->setObjectName(QStringLiteral("unlockCard"));
    card->setFixedWidth(cardWidth);
    rows->addWidget(card, 0, Qt::AlignHCenter);
    rows->addWidget(trustFooterPills(), 0, Qt::AlignHCenter);
    rows->addSpacing(16);
    rows->addStretch(1);
    scroll_->setWidget(column);
    column->setAutoFillBackground(false);  // setWidget turned it on

    // The scroll area and the corner row share one grid cell, so the language button floats over
    // the scrolled content. It joins the backdrop after the scroll area and is therefore stacked
    // above it.
    auto* layers = new QGridLayout(backdrop_);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(scroll_, 0, 0);
    auto* corner = new QHBoxLayout;
    corner->setContentsMargins(0, 16, 20, 0);
    corner->addStretch(1);
    corner->addWidget(languageMenu(), 0, Qt::AlignTop);
    layers->addLayout(corner, 0, 0, Qt::AlignTop);

    // A state change refreshes the whole screen, while the two URL signals only rebuild the menu.
    // The name and folder in the pill are written by refresh, which the methods here that switch
    // the vault reach through setMode.
    connect(&parts_.unlock, &pelisk::UnlockService::stateChanged, this, &UnlockAndSetupView::refresh);
    connect(&parts_.unlock, &pelisk::UnlockService::recentVaultURLsChanged, this,
            &UnlockAndSetupView::rebuildVaultMenu);
    connect(&parts_.unlock, &pelisk::UnlockService::currentVaultURLChanged, this,
            &UnlockAndSetupView::rebuildVaultMenu);
    connect(&parts_.preferences, &pelisk::SessionPreferences::appLanguageChanged, this,
            &UnlockAndSetupView::followSessionLanguage);

    // A missing vault file (a removed stick) is looked for again every second.
    fileWatch_ = new QTimer(this);
    // The timer is created idle. It runs while refresh finds the file missing and stops once a
    // refresh finds that it no longer is.
    fileWatch_->setInterval(1000);
    connect(fileWatch_, &QTimer::timeout, this, &UnlockAndSetupView::watchVaultFile);

    // The screen is built each time it is shown: the mode is picked here.
    built_ = true;
    setLocale(PeliskViewText::localeOf(parts_.preferences.appLanguage()));
    rebuildLanguageMenu();
    chooseModeByFilePresence();
    // setLocale sends a LocaleChange event only when the locale really changes, so the texts are
    // filled here in any case.
    retranslate();
}

UnlockAndSetupView::~UnlockAndSetupView() = default;

// Later choices go through the new picker, and the previous one is destroyed. It must not be null,
// because the choose methods call it without a check.
void UnlockAndSetupView::setFilePicker(std::unique_ptr<UnlockFilePicker> picker) {
    picker_ = std::move(picker);
}

// The keys are mostly the Vietnamese wording itself, so rewording a literal also changes the key
// that is looked up.
QString UnlockAndSetupView::text(const char* key) const {
    return PeliskViewText::lookup(QString::fromUtf8(key), this);
}

// ---- hero, tabs, pill ----

QWidget* UnlockAndSetupView::brandHeroSection() {
    auto* hero = new QWidget;
    hero->setObjectName(QStringLiteral("brandHeroSection"));
    auto* column = new QVBoxLayout(hero);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* emblem = new BrandEmblem;
    emblem->setObjectName(QStringLiteral("brandEmblem"));
    column->addWidget(emblem, 0, Qt::AlignHCenter);
    title_ = new GradientTitleLabel;
    title_->setObjectName(QStringLiteral("brandTitle"));
    column->addWidget(title_, 0, Qt::AlignHCenter);
    subtitle_ = plainLabel(13.5, QFont::Medium, white(0.68));
    subtitle_->setObjectName(QStringLiteral("brandSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    subtitle_->setFixedWidth(cardWidth);
    column->addWidget(subtitle_, 0, Qt::AlignHCenter);
    // The title stays empty until retranslate runs this for the first time, at the end of the
    // constructor.
    retranslators_.push_back([this] { title_->setText(text("Pelisk")); });
    return hero;
}

// The tab gets its title untranslated and looks after its own wording when told to retranslate.
// The pair stored in tabs_ lets refresh decide visibility and selection by mode.
GlassSegmentTab* UnlockAndSetupView::glassSegmentTab(const QString& title, const QString& icon,
                                                     ScreenMode target) {
    auto* tab = new GlassSegmentTab(title, icon);
    tab->setObjectName(QStringLiteral("modeTab_") + rawValue(target));
    connect(tab, &QAbstractButton::clicked, this, [this, target] { selectMode(target); });
    tabs_.emplace_back(target, tab);
    retranslators_.push_back([tab] { tab->retranslate(); });
    return tab;
}

QWidget* UnlockAndSetupView::modeSwitcherAndVaultPill() {
    auto* part = new QWidget;
    part->setObjectName(QStringLiteral("modeSwitcherAndVaultPill"));
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* strip = new GlassShapeFrame(-1, black(0.24), white(0.12));
    strip->setObjectName(QStringLiteral("modeTabs"));
    strip->box()->setContentsMargins(4, 4, 4, 4);
    strip->box()->setSpacing(4);
    // Equal stretch factors divide the strip among the visible tabs. When refresh leaves only the
    // create tab, it takes the whole width.
    strip->box()->addWidget(
        glassSegmentTab(QStringLiteral("Mở khóa"), QStringLiteral("lock.open.fill"), ScreenMode::unlock), 1);
    strip->box()->addWidget(glassSegmentTab(QStringLiteral("Tạo kho mới"), QStringLiteral("plus.shield.fill"),
                                            ScreenMode::createNew),
                            1);
    strip->box()->addWidget(glassSegmentTab(QStringLiteral("Di chúc số"),
                                            QStringLiteral("lifepreserver.fill"), ScreenMode::shamirRecover),
                            1);
    column->addWidget(strip);

    auto* pill = new GlassShapeFrame(14, white(0.045), white(0.1));
    pill->setObjectName(QStringLiteral("vaultPill"));
    pill->box()->setContentsMargins(12, 8, 12, 8);
    pill->box()->setSpacing(10);
    auto* drive = new GlassShapeFrame(-1, accentGold(0.14), Qt::transparent);
    drive->setFixedSize(28, 28);
    auto* driveSymbol =
        new PeliskSymbolView(QStringLiteral("externaldrive.fill.badge.checkmark"), 14, accentGold());
    driveSymbol->setObjectName(QStringLiteral("vaultPillSymbol"));
    drive->box()->addWidget(driveSymbol);
    pill->box()->addWidget(drive);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    vaultFileName_ = plainLabel(13, QFont::DemiBold, white(1));
    vaultFileName_->setObjectName(QStringLiteral("vaultFileName"));
    vaultFileName_->setWordWrap(true);
    names->addWidget(vaultFileName_);
    vaultFolder_ = new ElidedPathLabel;
    vaultFolder_->setObjectName(QStringLiteral("vaultFolderPath"));
    vaultFolder_->setFont(PeliskFonts::system(11));
    vaultFolder_->setColor(white(0.5));
    names->addWidget(vaultFolder_);
    pill->box()->addLayout(names, 1);

    vaultMenuButton_ = new GlassShapeButton(-1, white(0.1), white(0.18));
    vaultMenuButton_->setObjectName(QStringLiteral("vaultMenuButton"));
    vaultMenuButton_->row()->setContentsMargins(10, 5, 10, 5);
    vaultMenuButton_->row()->setSpacing(4);
    vaultMenuTitle_ = plainLabel(11.5, QFont::DemiBold, white(0.88));
    vaultMenuButton_->row()->addWidget(vaultMenuTitle_);
    vaultMenuButton_->row()->addWidget(
        new PeliskSymbolView(QStringLiteral("chevron.up.chevron.down"), 9, white(0.88)));
    vaultMenuButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    vaultMenu_ = darkMenu(this, QStringLiteral("vaultMenu"));
    // popup returns immediately instead of waiting for a choice, and the chosen action does the
    // work. The menu opens 4 pixels below the button's lower edge.
    connect(vaultMenuButton_, &QAbstractButton::clicked, this, [this] {
        vaultMenu_->popup(vaultMenuButton_->mapToGlobal(QPoint(0, vaultMenuButton_->height() + 4)));
    });
    pill->box()->addWidget(vaultMenuButton_, 0, Qt::AlignVCenter);
    column->addWidget(pill);
    // The menu is rebuilt along with the titles because its action texts are looked up at the
    // moment the actions are added.
    retranslators_.push_back([this] {
        vaultMenuTitle_->setText(text("Vị trí kho"));
        vaultMenuButton_->setAccessibleName(vaultMenuTitle_->text());
        rebuildVaultMenu();
    });
    return part;
}

// Starts from an empty menu each time, so a change of the recent list, the current vault or the
// language needs no merging. The lookups use the current language.
void UnlockAndSetupView::rebuildVaultMenu() {
    if (!vaultMenu_) return;
    vaultMenu_->clear();
    for (const auto& url : parts_.unlock.recentVaultURLs()) {
        // A path such as /home/me/Docs/a.pxvault is shown as "a.pxvault — Docs", so files of the
        // same name in differently named folders can be told apart.
        const QString title = qStringFromPath(url.filename()) + QStringLiteral(" — ") +
                              qStringFromPath(url.parent_path().filename());
        QAction* action = vaultMenu_->addAction(title);
        action->setObjectName(QStringLiteral("recentVaultAction"));
        action->setData(qStringFromPath(url));
        // The closure keeps its own copy of the path, since it runs long after this loop has
        // ended.
        connect(action, &QAction::triggered, this, [this, url] { chooseRecentVault(url); });
    }
    vaultMenu_->addSeparator();
    QAction* open = vaultMenu_->addAction(text("Mở tệp .pxvault có sẵn (iCloud / Dropbox / USB)..."));
    open->setObjectName(QStringLiteral("openExistingVaultAction"));
    connect(open, &QAction::triggered, this, &UnlockAndSetupView::chooseExistingVaultFile);
    QAction* create = vaultMenu_->addAction(text("Chọn nơi lưu kho .pxvault mới..."));
    create->setObjectName(QStringLiteral("chooseNewVaultLocationAction"));
    connect(create, &QAction::triggered, this, &UnlockAndSetupView::chooseNewVaultLocation);
}

// Builds the button and an empty menu. The entries and the button's title come from
// rebuildLanguageMenu, which the constructor calls once the preferences can be followed.
QWidget* UnlockAndSetupView::languageMenu() {
    languageButton_ = new GlassShapeButton(-1, white(0.09), white(0.2));
    languageButton_->setObjectName(QStringLiteral("languageMenuButton"));
    languageButton_->row()->setContentsMargins(12, 6, 12, 6);
    languageButton_->row()->setSpacing(5);
    languageButton_->row()->addWidget(
        new PeliskSymbolView(QStringLiteral("globe"), 12, PeliskTheme::bronzeLight()));
    languageTitle_ = plainLabel(12, QFont::DemiBold, white(0.92));
    languageTitle_->setObjectName(QStringLiteral("languageMenuTitle"));
    languageButton_->row()->addWidget(languageTitle_);
    languageButton_->row()->addWidget(new PeliskSymbolView(QStringLiteral("chevron.down"), 9, white(0.65)));
    languageButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    languageMenu_ = darkMenu(this, QStringLiteral("languageMenu"));
    connect(languageButton_, &QAbstractButton::clicked, this, [this] {
        languageMenu_->popup(languageButton_->mapToGlobal(QPoint(0, languageButton_->height() + 4)));
    });
    return languageButton_;
}

// Needs the button, title and menu made by languageMenu. Choosing an entry only sets the
// preference; the check mark, title and texts follow when the preference announces the change, so
// a change made elsewhere takes the same path.
void UnlockAndSetupView::rebuildLanguageMenu() {
    languageMenu_->clear();
    const AppLanguage current = parts_.preferences.appLanguage();
    for (const AppLanguage language : AppLanguage::allCases()) {
        QAction* action = languageMenu_->addAction(QString::fromStdString(language.pickerTitle()));
        action->setObjectName(QStringLiteral("languageAction_") + fromStd(language.rawValue()));
        if (language == current) {
            action->setIcon(PeliskSymbols::icon(QStringLiteral("checkmark"), 12, Qt::white));
            action->setProperty(PeliskSymbols::symbolProperty, QStringLiteral("checkmark"));
        }
        connect(action, &QAction::triggered, this,
                [this, language] { parts_.preferences.setAppLanguage(language); });
    }
    languageTitle_->setText(QString::fromStdString(current.pickerTitle()));
    languageButton_->setAccessibleName(languageTitle_->text());
}

// Changing the locale leads to changeEvent, which retranslates and refreshes the screen. The
// language menu is not among the retranslators, so it is rebuilt here explicitly.
void UnlockAndSetupView::followSessionLanguage() {
    rebuildLanguageMenu();
    setLocale(PeliskViewText::localeOf(parts_.preferences.appLanguage()));
}

// The text is set once and has no retranslator, so a badge reads the same in all languages.
QWidget* UnlockAndSetupView::trustBadge(const QString& icon, const QString& badgeText) {
    auto* badge = new GlassShapeFrame(-1, white(0.05), white(0.1));
    badge->setObjectName(QStringLiteral("trustBadge"));
    badge->box()->setContentsMargins(10, 5, 10, 5);
    badge->box()->setSpacing(5);
    badge->box()->addWidget(new PeliskSymbolView(icon, 10, accentGold()));
    QLabel* label = plainLabel(11, QFont::Medium, white(0.62));
    label->setText(badgeText);
    badge->box()->addWidget(label);
    return badge;
}

QWidget* UnlockAndSetupView::trustFooterPills() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("trustFooter"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(trustBadge(QStringLiteral("cpu.fill"), QStringLiteral("Argon2id 128MB")));
    row->addWidget(trustBadge(QStringLiteral("lock.shield.fill"), QStringLiteral("AES-256-GCM")));
    row->addWidget(trustBadge(QStringLiteral("wifi.slash"), QStringLiteral("100% Offline Core")));
    return footer;
}

QWidget* UnlockAndSetupView::errorBanner() {
    auto* banner = new GlassShapeFrame(12, PeliskTheme::rgb(1, 0, 0, 0.16), PeliskTheme::rgb(1, 0, 0, 0.35));
    banner->setObjectName(QStringLiteral("errorBanner"));
    banner->box()->setContentsMargins(12, 12, 12, 12);
    banner->box()->setSpacing(10);
    auto* symbol = new PeliskSymbolView(QStringLiteral("exclamationmark.shield.fill"), 14,
                                        PeliskTheme::rgb(1, 0.42, 0.42));
    banner->box()->addWidget(symbol, 0, Qt::AlignTop);
    errorText_ = plainLabel(12.5, QFont::Medium, PeliskTheme::rgb(1, 0.82, 0.82));
    errorText_->setObjectName(QStringLiteral("errorBannerText"));
    errorText_->setWordWrap(true);
    // Lets the user select the message with the mouse and copy it.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner->box()->addWidget(errorText_, 1);
    // Kept for refresh, which fills in the text and shows the banner while there is an error.
    errorBanner_ = banner;
    return banner;
}

QWidget* UnlockAndSetupView::statusBanner() {
    auto* banner = new GlassShapeFrame(16, white(0.07), Qt::transparent);
    banner->setObjectName(QStringLiteral("statusBanner"));
    banner->box()->setContentsMargins(12, 8, 12, 8);
    banner->box()->setSpacing(8);
    banner->box()->addWidget(
        new PeliskSymbolView(QStringLiteral("info.circle.fill"), 13, PeliskTheme::rgb(0.97, 0.78, 0.25)));
    statusText_ = plainLabel(12, QFont::Normal, white(0.82));
    statusText_->setObjectName(QStringLiteral("statusBannerText"));
    statusText_->setWordWrap(true);
    // The room left for text inside the card: 492 less 2 * 26 for the card's sides, 24 for the
    // banner's left and right margins, and 21 for the 13 pixel symbol with its 8 pixel gap, which
    // gives 395. It has to change together with those values.
    statusText_->setMaximumWidth(cardWidth - 2 * 26 - 24 - 21);
    banner->box()->addWidget(statusText_);
    statusBanner_ = banner;
    return banner;
}

// ---- actions of the screen ----

void UnlockAndSetupView::setMode(ScreenMode mode) {
    mode_ = mode;
    // Switching the vault also ends in setMode, so a value kept for an earlier file or mode does
    // not carry over to the new one.
    replaceQuestionFor_.reset();
    // Asked again before the refresh below, so the forms are updated with the current answer.
    biometricsAvailable_ = parts_.touchID.isBiometricsAvailable();
    refresh();
}

void UnlockAndSetupView::selectMode(ScreenMode target) {
    // Cleared first, because the refresh inside setMode would otherwise show the error of the mode
    // being left.
    localError_.reset();
    setMode(target);
}

void UnlockAndSetupView::chooseModeByFilePresence() {
    // A vault used before whose file is gone stays in unlock mode: it is
    // missing, not a place for a new vault.
    const bool unlock = parts_.unlock.isVaultFilePresent() || parts_.unlock.isVaultFileMissing();
    // On a first run the file is neither present nor missing, which gives the create form.
    // Recovery is never picked here; the user has to select its tab.
    setMode(unlock ? ScreenMode::unlock : ScreenMode::createNew);
}

// Serves as the error shown by refresh and as the value watchVaultFile compares with, so a failed
// attempt has to report exactly this text to have its message removed when the file returns.
QString UnlockAndSetupView::vaultFileMissingText() const {
    return text(
        "Không tìm thấy tệp kho. Tệp có thể đã bị di chuyển, xóa, hoặc nằm trên ổ USB đã rút ra; "
        "Pelisk sẽ tự nhận ra khi tệp xuất hiện trở lại.");
}

void UnlockAndSetupView::watchVaultFile() {
    // Most ticks end here: while the file stays away, both sides are true. When it returns, the
    // left side turns false, and the refresh below updates fileWasMissing_ and stops the timer.
    if (parts_.unlock.isVaultFileMissing() == fileWasMissing_) return;
    // Back again: the message of an attempt made while it was gone goes too.
    if (localError_ && *localError_ == vaultFileMissingText()) localError_.reset();
    refresh();
}

void UnlockAndSetupView::chooseRecentVault(const std::filesystem::path& url) {
    localError_.reset();
    // The switch comes before the mode is chosen, because the presence checks ask the service
    // about its current file.
    parts_.unlock.switchVaultFile(url);
    chooseModeByFilePresence();
}

void UnlockAndSetupView::chooseExistingVaultFile() {
    // The answer can arrive after the screen is gone. The QPointer is null by then and the answer
    // is dropped; a cancelled dialog gives no path and changes nothing either.
    QPointer<UnlockAndSetupView> self(this);
    picker_->chooseFileToOpen(
        this, text("Chọn tệp kho .pxvault (trên ổ cứng, iCloud Drive, Dropbox, Google Drive hoặc USB)"),
        [self](std::optional<std::filesystem::path> url) {
            if (UnlockAndSetupView* v = self.data(); v && url) v->adoptPickedVault(*url, ScreenMode::unlock);
        });
}

void UnlockAndSetupView::chooseNewVaultLocation() {
    // Guards against a late answer as in chooseExistingVaultFile. The mode is given outright
    // rather than derived from the file's presence, so a picked path leads to the create form even
    // if a file already exists there.
    QPointer<UnlockAndSetupView> self(this);
    picker_->chooseFileToSave(this,
                              text("Chọn nơi lưu tệp .pxvault mới (có thể lưu thẳng vào thư mục iCloud Drive "
                                   "/ Dropbox để tự đồng bộ)"),
                              QStringLiteral("MyVault.pxvault"),
                              [self](std::optional<std::filesystem::path> url) {
                                  // Nothing is written here: the create form makes the vault at this path.
                                  if (UnlockAndSetupView* v = self.data(); v && url)
                                      v->adoptPickedVault(*url, ScreenMode::createNew);
                              });
}

void UnlockAndSetupView::adoptPickedVault(const std::filesystem::path& url, ScreenMode mode) {
    // A dialog's answer counts only while the screen is still the locked one.
    if (parts_.unlock.isUnlocked()) return;
    // Done before setMode, whose refresh writes the current vault's name and folder into the pill.
    parts_.unlock.switchVaultFile(url);
    setMode(mode);
}

// ---- state to screen ----

void UnlockAndSetupView::setBusy(bool busy) {
    isBusy_ = busy;
    // refresh only schedules painting through the widgets it changes. The repaint that follows
    // draws at once, without waiting for the caller to return to the event loop.
    refresh();
    // The busy look reaches the screen before the derivation is asked for.
    if (busy && isVisible()) repaint();
}

// An empty value clears the error, which lets the next source in refresh's order show through.
void UnlockAndSetupView::setLocalError(std::optional<QString> error) {
    localError_ = std::move(error);
    refresh();
}

// Brings the widgets in line with the services and the view's own fields. It works from the
// current state rather than from what changed, so callers set their fields first and then call it,
// as often as they like.
void UnlockAndSetupView::refresh() {
    if (!built_) return;
    const bool missing = parts_.unlock.isVaultFileMissing();
    // Missing wins over present, so at most one of the two is true for the rest of the method.
    const bool present = !missing && parts_.unlock.isVaultFilePresent();
    // Remembered for watchVaultFile, which compares the next check with it.
    fileWasMissing_ = missing;
    // Starting a running timer would begin its interval anew, and refreshes less than a second
    // apart could then hold off the check indefinitely.
    if (missing && !fileWatch_->isActive()) fileWatch_->start();
    if (!missing && fileWatch_->isActive()) fileWatch_->stop();
    for (auto& [target, tab] : tabs_) {
        // Unlock and recovery need a vault that exists or once did. On a first run only the create
        // tab shows; with a vault on a removed stick all three do.
        tab->setVisible(target == ScreenMode::createNew || present || missing);
        tab->setSelected(mode_ == target);
    }
    subtitle_->setText(mode_ == ScreenMode::createNew
                           ? text("Khởi tạo két sắt mật mã riêng tư trên máy tính của bạn")
                           : text("Mở khóa két sắt tài sản số Zero-Knowledge"));
    const auto& url = parts_.unlock.currentVaultURL();
    vaultFileName_->setText(qStringFromPath(url.filename()));
    vaultFolder_->setText(qStringFromPath(url.parent_path()));

    // Each form is tied to one mode, so exactly one of the three is shown.
    unlockForm_->setVisible(mode_ == ScreenMode::unlock);
    createForm_->setVisible(mode_ == ScreenMode::createNew);
    recoveryForm_->setVisible(mode_ == ScreenMode::shamirRecover);
    refreshUnlockForm();
    refreshCreateForm();
    refreshRecoveryForm();

    // The first source with a message wins: the view's own error, then the session's alert, then
    // the missing file, which counts only in unlock mode. That last text is already translated and
    // needs no lookup.
    std::optional<QString> error = localError_;
    if (error) error = PeliskViewText::lookupMessage(*error, this);
    if (!error && parts_.notices.errorAlertMessage())
        error =
            PeliskViewText::lookupMessage(QString::fromStdString(*parts_.notices.errorAlertMessage()), this);
    if (!error && missing && mode_ == ScreenMode::unlock) error = vaultFileMissingText();
    errorBanner_->setVisible(error.has_value());
    errorText_->setText(error.value_or(QString()));
    // Independent of the error, so both banners can be visible together.
    const auto& status = parts_.notices.statusBannerMessage();
    statusBanner_->setVisible(status.has_value());
    // The text is set before the wrapping is decided, since its width is measured from the label.
    // Against the limit of 395, a text 300 wide stays on one line and one 500 wide wraps.
    statusText_->setText(status ? PeliskViewText::lookupMessage(QString::fromStdString(*status), this)
                                : QString());
    // One line while it fits, so the capsule is as wide as its text.
    statusText_->setWordWrap(statusText_->fontMetrics().horizontalAdvance(statusText_->text()) >
                             statusText_->maximumWidth());
}

void UnlockAndSetupView::retranslate() {
    if (!built_) return;
    // The fixed texts come first; refresh then rewrites those that depend on the state, such as
    // the subtitle and the banners.
    for (const auto& apply : retranslators_) apply();
    refresh();
}

void UnlockAndSetupView::changeEvent(QEvent* event) {
    // Setting a new locale on the screen arrives here, which is how a language change reaches the
    // texts. The event still goes on to QWidget.
    if (event->type() == QEvent::LocaleChange) retranslate();
    QWidget::changeEvent(event);
}

}  // namespace pelisk
