#include "app/PeliskMainWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/AppLocale.hpp"
#include "platform/capture/ScreenCaptureProtectionModifier.hpp"
#include "session/UnlockService.hpp"
#include "ui/LiquidWindowChromeConfigurator.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/PeliskViewText.hpp"

// The program's icon, built into the library (a static one registers it by hand).
static QIcon programIconFromResources() {
    Q_INIT_RESOURCE(PeliskIcon);
    return QIcon(QStringLiteral(":/pelisk/pelisk.svg"));
}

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
    setWindowIcon(programIcon());
    fitToScreen();
    // In force before the window first exists, so a guard that starts off
    // never excludes it.
    capture_ = new ScreenCaptureProtectionModifier(this, session_.preferences().isScreenCaptureBlocked(),
                                                   captureGuard);

    chrome_ = new LiquidWindowChromeConfigurator(!session_.unlock().isUnlocked(), this);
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

    connect(&session_.unlock(), &UnlockService::isUnlockedChanged, this, &PeliskMainWindow::followSession);
    // A window-modal sheet blocks the window's own shortcuts: the lock key is
    // looked for in every key press of the program.
    qApp->installEventFilter(this);
    connect(&session_.preferences(), &SessionPreferences::isScreenCaptureBlockedChanged, this,
            [this] { capture_->setProtected(session_.preferences().isScreenCaptureBlocked()); });
    connect(&session_.preferences(), &SessionPreferences::appLanguageChanged, this,
            &PeliskMainWindow::applyLocale);
}

PeliskMainWindow::~PeliskMainWindow() = default;

QIcon PeliskMainWindow::programIcon() {
    // The installed theme icon when there is one, else the built-in copy.
    static const QIcon icon = QIcon::fromTheme(QStringLiteral("pelisk"), programIconFromResources());
    return icon;
}

void PeliskMainWindow::buildMenu() {
    // The strip over the glass is dark in both states, never a light bar.
    menuBar()->setObjectName(QStringLiteral("mainMenuBar"));
    menuBar()->setStyleSheet(
        QStringLiteral("QMenuBar#mainMenuBar { background: %1; color: %2; border: none; }"
                       "QMenuBar#mainMenuBar::item { background: transparent; padding: 4px 10px; }"
                       "QMenuBar#mainMenuBar::item:selected { background: %3; }")
            .arg(PeliskTheme::shieldNavyDark().name(), PeliskTheme::rgb(1, 1, 1, 0.88).name(QColor::HexArgb),
                 PeliskTheme::rgb(1, 1, 1, 0.14).name(QColor::HexArgb)));
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    quickSearch_ = command(fileMenu_, "quickSearchAction", QKeySequence(Qt::CTRL | Qt::Key_F));
    lock_ = command(fileMenu_, "lockNowAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    quickPanel_ =
        command(fileMenu_, "quickPanelAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backslash));
    connect(quickSearch_, &QAction::triggered, this, [this] { session_.navigation().focusCategorySearch(); });
    connect(lock_, &QAction::triggered, this,
            [this] { session_.unlock().lockNow(std::string(lockShortcutReason)); });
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
    setLocale(localeOf(session_.preferences().appLanguage()));
}

void PeliskMainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) retranslate();
    QMainWindow::changeEvent(event);
}

bool PeliskMainWindow::isInOwnDialog(const QWidget* w) const {
    const QWidget* top = w != nullptr ? w->window() : nullptr;
    if (top == nullptr || top == this) return false;
    for (const QWidget* p = top->parentWidget(); p != nullptr; p = p->parentWidget())
        if (p == this) return true;
    return false;
}

bool PeliskMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        isInOwnDialog(static_cast<QWidget*>(watched))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == lock_->shortcut()) {
            lock_->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Sheets, prompts and file dialogs opened from the window; what they were
// opened for ends with the vault (a chooser answers as cancelled).
void PeliskMainWindow::closeOwnDialogs() {
    std::vector<QPointer<QDialog>> open;
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible()) open.emplace_back(dialog);
    // Closing one may close or delete another (a sheet's own prompt).
    for (const QPointer<QDialog>& dialog : open) {
        QDialog* d = dialog.data();
        if (d != nullptr && d->isVisible()) d->reject();
    }
}

void PeliskMainWindow::followSession() {
    const bool unlocked = session_.unlock().isUnlocked();
    if (!unlocked) closeOwnDialogs();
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
    if (isVisible()) focusFirstField();
}

void PeliskMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_ || event->spontaneous()) return;
    shownOnce_ = true;
    fitToScreen();
    focusFirstField();
}

void PeliskMainWindow::fitToScreen() {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        resize(defaultWidth, defaultHeight);
        return;
    }
    // Before the window manager has framed the window its frame is not known:
    // room for a title bar is kept.
    const QRect frame = frameGeometry(), inner = geometry();
    const bool framed = frame != inner;
    const int frameWidth = framed ? frame.width() - inner.width() : 0;
    const int frameHeight = framed ? frame.height() - inner.height() : titleBarAllowance;
    const QRect area = screen->availableGeometry();
    const QSize fitted(std::max(minimumWidth, std::min(defaultWidth, area.width() - frameWidth)),
                       std::max(minimumHeight, std::min(defaultHeight, area.height() - frameHeight)));
    if (size() != fitted) resize(fitted);
    if (!frameGeometry().isEmpty() && !area.contains(frameGeometry()))
        move(std::clamp(x(), area.left(), std::max(area.left(), area.right() - frameGeometry().width())),
             std::clamp(y(), area.top(), std::max(area.top(), area.bottom() - frameGeometry().height())));
}

void PeliskMainWindow::focusFirstField() {
    // The first text field of the screen in the focus chain: the search field
    // after an unlock, the password field after a lock.
    for (QWidget* w = view_->nextInFocusChain(); w && w != view_; w = w->nextInFocusChain()) {
        if (!view_->isAncestorOf(w)) break;
        auto* field = qobject_cast<QLineEdit*>(w);
        if (field && field->isVisibleTo(this) && field->isEnabled() &&
            (field->focusPolicy() & Qt::TabFocus)) {
            field->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    view_->setFocus();
}

void PeliskMainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace pelisk
