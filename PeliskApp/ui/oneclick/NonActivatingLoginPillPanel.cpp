/*
 * Floats a frameless pill over the desktop that takes no focus, and turns a press anywhere on it
 * into a possible drag of the whole window. Content must be set before fitting or painting does
 * anything, and a fit normally comes before the show. Mouse events arrive through an
 * application-wide event filter, because a press usually lands on a child widget and not on the
 * panel. The first real drag sets hasCustomUserPosition_, which later fits read to leave the
 * position alone. On X11, showing also talks to the window manager over xcb, once before and once
 * after the window is mapped.
 */
#include "ui/oneclick/NonActivatingLoginPillPanel.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pelisk {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// Blocks until the X server answers. With only_if_exists at 0 an unknown name is created, so
// XCB_ATOM_NONE here means that the request itself failed.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

bool hasAtom(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t value) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool found = false;
    if (reply != nullptr && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four: 12 bytes are 3 atoms. The request above
        // reads at most 64 of them.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) found = found || atoms[i] == value;
    }
    std::free(reply);
    return found;
}

// Takes at most five values, the number of 32-bit slots in a client message; slots not given stay
// zero. The event goes to the root window, while message.window names the window it is about.
void sendToRoot(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<std::uint32_t> data) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    int i = 0;
    for (std::uint32_t value : data) message.data.data32[i++] = value;
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    std::free(geometry);
}

}  // namespace

NonActivatingLoginPillPanel::NonActivatingLoginPillPanel(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("loginAssistPillPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(kMinimumWidth, kMinimumHeight + 20);
    // Presses anywhere on the panel, also on its buttons, can start a drag.
    qApp->installEventFilter(this);
}

// Passing nullptr leaves the panel empty. The old content is hidden at once but deleted later, so
// it may itself be the source of the call that replaces it.
void NonActivatingLoginPillPanel::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_ == nullptr) return;
    content_->setParent(this);
    content_->move(0, 0);
    content_->show();
}

void NonActivatingLoginPillPanel::fitToContent(bool recenterHorizontally) {
    if (content_ == nullptr) return;
    // Applies pending layout changes now; otherwise the size hints below could still describe the
    // previous texts.
    if (QLayout* layout = content_->layout()) layout->activate();
    const int fittingWidth = content_->sizeHint().width();
    const int fittingHeight = content_->hasHeightForWidth() ? content_->heightForWidth(content_->width())
                                                            : content_->sizeHint().height();

    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();

    // A hint of 700 x 130 gives a panel of 700 x 136; a hint of 600 x 100 is raised to 668 x 124.
    const int width = std::max(fittingWidth, kMinimumWidth);
    const int height = std::max(fittingHeight + kBottomRoom, kMinimumHeight);
    int x = pos().x();
    int y = pos().y();  // a moved pill keeps its top edge and grows downward
    if (!hasCustomUserPosition_) {
        // QRect::center() rounds down, hence the + 1: on an area from 0 to 1919 the centre is 959,
        // so a 668 wide pill starts at 626 and leaves 626 on both sides.
        if (recenterHorizontally) x = area.center().x() + 1 - width / 2;
        y = area.top() + kTopGap;
    }
    setGeometry(x, y, width, height);
    content_->setGeometry((width - content_->width()) / 2, 0, content_->width(), height - kBottomRoom);
    update();
}

void NonActivatingLoginPillPanel::showWithoutActivating() {
    placeOnAllDesktops(false);
    show();
    raise();
    placeOnAllDesktops(true);
}

void NonActivatingLoginPillPanel::placeOnAllDesktops(bool mapped) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    // winId() creates the native window if there is none yet, so the properties can be written
    // before the first show.
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return;
    if (!mapped) {
        // Read by the window manager when it takes the window on.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &kAllDesktops);
        if (!hasAtom(connection, window, state, sticky))
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1,
                                &sticky);
    } else {
        // A managed window is moved by asking the window manager.
        sendToRoot(connection, window, desktop, {kAllDesktops, 1, 0, 0, 0});
        // The fourth value, 1, is the source indication for a normal application; the 0 before it
        // means that no second state is changed.
        sendToRoot(connection, window, state, {1 /* add */, sticky, 0, 1, 0});
    }
    xcb_flush(connection);
}

// Sees the events of the whole application, so it leaves early for other event types and other
// windows. Returning true swallows an event, which happens only during a drag and at its end.
bool NonActivatingLoginPillPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton) {
            dragStartMouseScreen_ = mouse->globalPosition();
            dragStartWindowOrigin_ = pos();
            isActivelyDragging_ = false;
        }
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton)) return false;
        // Measured from the press and not from the last move, so rounding does not add up. A move
        // of (2, 2) is 2.83 long and stays a click; (3, 2) is 3.61 and starts the drag.
        const QPointF delta = mouse->globalPosition() - dragStartMouseScreen_;
        // A slightly shaky click stays a click.
        if (!isActivelyDragging_ && std::hypot(delta.x(), delta.y()) <= kDragThreshold) return false;
        isActivelyDragging_ = true;
        hasCustomUserPosition_ = true;
        move(dragStartWindowOrigin_ + delta.toPoint());
        return true;
    }
    if (mouse->button() != Qt::LeftButton || !isActivelyDragging_) return false;
    // Must be cleared before the release below is sent: that event passes through this same
    // filter, and would be caught again instead of reaching the control.
    isActivelyDragging_ = false;
    // The control under the press sees the release far outside itself, so it
    // does not fire.
    const QPoint outside(-50, -50);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(widget->mapFrom(this, outside)),
                        QPointF(mapToGlobal(outside)), Qt::LeftButton, mouse->buttons(), mouse->modifiers(),
                        mouse->pointingDevice());
    release.setTimestamp(mouse->timestamp());
    QCoreApplication::sendEvent(widget, &release);
    return true;
}

void NonActivatingLoginPillPanel::paintEvent(QPaintEvent*) {
    if (content_ == nullptr) return;
    // A soft shadow under the pill, in the room below it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF pill = QRectF(content_->geometry());
    // Six faint layers, each one pixel lower and one pixel narrower per side than the last. They
    // overlap most next to the pill, so the shadow fades downward; the sixth ends at the panel's
    // bottom edge.
    for (int i = 1; i <= kBottomRoom; ++i) {
        QPainterPath path;
        path.addRoundedRect(pill.adjusted(2.0 + i, i, -2.0 - i, i), 18, 18);
        p.fillPath(path, QColor(0, 0, 0, 18));
    }
}

}  // namespace pelisk
