#include "app/PeliskMainWindow.hpp"

#include <QAction>
#include <QEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/AppLocale.hpp"
#include "platform/capture/ScreenCaptureProtectionModifier.hpp"
#include "ui/LiquidWindowChromeConfigurator.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

namespace pelisk {
namespace {

QString localized(const char* source, const QWidget* window) {
    return PeliskViewText::lookup(QString::fromUtf8(source), window);
}

QAction* command(QMenu* menu, const char* name, const QKeySequence& keys) {
    auto* action = menu->addAction(QString());
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

}  // namespace

PeliskMainWindow::PeliskMainWindow(VaultSessionController& session, MainViews views, WorkspaceActions actions,
                                   ScreenCaptureGuard& captureGuard, QWidget* parent)
    : QMainWindow(parent), session_(session), views_(std::move(views)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("main-vault"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1120, 720);
    // In force before the window first exists, so a guard that starts off
    // never excludes it.
    capture_ = new ScreenCaptureProtectionModifier(this, session_.isScreenCaptureBlocked(), captureGuard);

    chrome_ = new LiquidWindowChromeConfigurator(!session_.isUnlocked(), this);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, PeliskTheme::bronzeGold());
    tinted.setColor(QPalette::Link, PeliskTheme::bronzeGold());
    setPalette(tinted);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("mainContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(content);

    buildMenu();
    retranslate();
    applyLocale();
    followSession();

    connect(&session_, &VaultSessionController::isUnlockedChanged, this, &PeliskMainWindow::followSession);
    connect(&session_, &VaultSessionController::isScreenCaptureBlockedChanged, this,
            [this] { capture_->setProtected(session_.isScreenCaptureBlocked()); });
    connect(&session_, &VaultSessionController::appLanguageChanged, this, &PeliskMainWindow::applyLocale);
}

PeliskMainWindow::~PeliskMainWindow() = default;

void PeliskMainWindow::buildMenu() {
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    quickSearch_ = command(fileMenu_, "quickSearchAction", QKeySequence(Qt::CTRL | Qt::Key_F));
    lock_ = command(fileMenu_, "lockNowAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    quickPanel_ =
        command(fileMenu_, "quickPanelAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backslash));
    connect(quickSearch_, &QAction::triggered, this, [this] { session_.focusCategorySearch(); });
    connect(lock_, &QAction::triggered, this, [this] { session_.lockNow(std::string(lockShortcutReason)); });
    connect(quickPanel_, &QAction::triggered, this, [this] {
        if (actions_.onOpenQuickSpotlight) actions_.onOpenQuickSpotlight();
    });
}

void PeliskMainWindow::retranslate() {
    setWindowTitle(localized("Pelisk", this));
    fileMenu_->setTitle(localized("Tệp", this));
    quickSearch_->setText(localized("Tìm Nhanh Trong Danh Mục", this));
    lock_->setText(localized("Khóa Kho Ngay Lập Tức", this));
    quickPanel_->setText(localized("Bảng Gõ Nhanh Ghost Auto-Type", this));
}

void PeliskMainWindow::applyLocale() {
    setLocale(localeOf(session_.appLanguage()));
}

void PeliskMainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) retranslate();
    QMainWindow::changeEvent(event);
}

void PeliskMainWindow::followSession() {
    const bool unlocked = session_.isUnlocked();
    if (view_ && unlocked == showingWorkspace_) return;
    QWidget* content = centralWidget();
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
    view_ = unlocked ? views_.workspace(session_, actions_, content) : views_.unlock(session_, content);
    showingWorkspace_ = unlocked;
    chrome_->setTransparentTitlebar(!unlocked);
    content->layout()->addWidget(view_);
    view_->show();
    if (isVisible()) view_->setFocus();
}

void PeliskMainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace pelisk
