#include "app/PeliskTrayIcon.hpp"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/AppLocale.hpp"
#include "session/UnlockService.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"

// The program's icon lives in the library's resources; a static library
// registers them by hand.
static void registerProgramIcon() {
    Q_INIT_RESOURCE(PeliskIcon);
}

namespace pelisk {
namespace {

constexpr int kIconSide = 36;  // 18 points at twice the density

// The count in a bold disc in the icon's lower right corner.
QIcon withBadge(const QIcon& icon, const QString& badge) {
    if (badge.isEmpty()) return icon;
    QPixmap pixmap(kIconSide, kIconSide);
    pixmap.fill(Qt::transparent);
    QPainter under(&pixmap);
    icon.paint(&under, pixmap.rect());
    under.end();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(kIconSide / 2);
    painter.setFont(font);
    const int width = std::max(kIconSide / 2 + 4, QFontMetrics(font).horizontalAdvance(badge) + 6);
    const QRect disc(kIconSide - width, kIconSide / 2 - 2, width, kIconSide / 2 + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC6, 0x28, 0x28));
    painter.drawRoundedRect(disc, disc.height() / 2.0, disc.height() / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, badge);
    painter.end();
    return QIcon(pixmap);
}

// Below the icon, or above it when the tray is at the bottom of the screen;
// at the pointer when the tray does not say where the icon is.
QPoint popupPosition(const QRect& icon, const QSize& size) {
    QPoint at = icon.isValid() ? icon.bottomLeft() : QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return at;
    const QRect area = screen->availableGeometry();
    if (at.y() + size.height() > area.bottom())
        at.setY((icon.isValid() ? icon.top() : at.y()) - size.height());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    return at;
}

}  // namespace

std::filesystem::path PeliskTrayIcon::defaultArtworkFile() {
    registerProgramIcon();
    return programIconResource;
}

std::optional<QIcon> PeliskTrayIcon::loadMenuBarTemplateIcon(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    // A drawing is drawn at the icon's size rather than scaled down from its own.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        QSize size = reader.size();
        if (size.isValid()) reader.setScaledSize(size.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

PeliskTrayIcon::PeliskTrayIcon(VaultSessionController& session, QuickVaultViewFactory makeQuickVault,
                               QuickVaultActions actions, std::filesystem::path artworkFile, QObject* parent)
    : QObject(parent),
      session_(session),
      makeQuickVault_(std::move(makeQuickVault)),
      actions_(std::move(actions)),
      artworkFile_(std::move(artworkFile)) {
    tray_.setObjectName(QStringLiteral("trayIcon"));
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopup();
    });
    connect(&session_, &VaultSessionController::stateChanged, this, &PeliskTrayIcon::refresh);
    connect(&session_.unlock(), &UnlockService::isUnlockedChanged, this, &PeliskTrayIcon::refresh);
    connect(&session_.preferences(), &SessionPreferences::appLanguageChanged, this,
            &PeliskTrayIcon::applyLocale);
    refresh();
}

PeliskTrayIcon::~PeliskTrayIcon() {
    delete popup_.data();
}

void PeliskTrayIcon::show() {
    tray_.show();
}

void PeliskTrayIcon::refresh() {
    const bool unlocked = session_.unlock().isUnlocked();
    std::size_t expiring = unlocked ? session_.navigation().expiringSoonSummaries().size() : 0;
    badgeText_ = expiring > 0 ? QString::number(expiring) : QString();
    QIcon base;
    if (auto artwork = loadMenuBarTemplateIcon(artworkFile_)) {
        base = *artwork;
        iconName_ = QLatin1String(artworkName);
        iconSource_ = QString::fromStdString(artworkFile_.string());
    } else {
        iconName_ = QLatin1String(unlocked ? unlockedSymbol : lockedSymbol);
        iconSource_.clear();
        base = QIcon(PeliskSymbols::pixmap(iconName_, kIconSide / 2.0, PeliskTheme::bronzeGold(), 2.0));
    }
    tray_.setIcon(withBadge(base, badgeText_));
    tray_.setToolTip(QStringLiteral("Pelisk"));
}

void PeliskTrayIcon::applyLocale() {
    if (QWidget* popup = popup_.data()) popup->setLocale(localeOf(session_.preferences().appLanguage()));
}

void PeliskTrayIcon::togglePopup() {
    QWidget* popup = popup_.data();
    if (popup != nullptr && popup->isVisible()) {
        closePopup();
        return;
    }
    // The click on the icon that took the activation from the popup closed it.
    if (sinceDeactivated_.isValid() && sinceDeactivated_.elapsed() < closingClickMs) {
        sinceDeactivated_.invalidate();
        return;
    }
    emit popupOpening();
    if (popup == nullptr) {
        // A tool window, not a Qt popup: a screen reader finds only the
        // program's other windows in its tree.
        auto* frame = makePopupFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        frame->layout()->addWidget(makeQuickVault_(session_, actions_, frame));
        frame->adjustSize();
        frame->installEventFilter(this);
        popup_ = frame;
        popup = frame;
        applyLocale();
    }
    popup->move(popupPosition(tray_.geometry(), popup->size()));
    popup->show();
    popup->raise();
    popup->activateWindow();
}

QFrame* PeliskTrayIcon::makePopupFrame(QWidget* parent, Qt::WindowFlags flags) {
    auto* frame = new QFrame(parent, flags);
    frame->setObjectName(QStringLiteral("trayPopup"));
    frame->setAccessibleName(QStringLiteral("Pelisk"));
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    QPalette edge = frame->palette();
    edge.setColor(QPalette::WindowText, PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.6));
    edge.setColor(QPalette::Window, PeliskTheme::shieldNavyDark());
    frame->setPalette(edge);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    return frame;
}

void PeliskTrayIcon::closePopup() {
    QWidget* popup = popup_.data();
    if (popup == nullptr) return;
    // Hiding the active popup deactivates it: that is no click elsewhere.
    closing_ = true;
    popup->hide();
    closing_ = false;
}

// Closed as a popup is: by a click elsewhere (the popup loses the activation) or by Escape.
bool PeliskTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (QWidget* popup = popup_.data(); popup != nullptr && watched == popup) {
        if (event->type() == QEvent::WindowDeactivate && popup->isVisible() && !closing_) {
            sinceDeactivated_.start();
            closePopup();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closePopup();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelisk
