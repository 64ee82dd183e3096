#pragma once
// The global hot key Ctrl+Shift+\ grabbed on the root window of Qt's own xcb
// connection, in all four Lock/NumLock variants, and read back through a
// native event filter. The same filter reports changes of the active window
// (_NET_ACTIVE_WINDOW on the root), which auto-type follows for its target.
#include <QAbstractNativeEventFilter>
#include <QObject>

namespace pelisk {

class X11GlobalHotKey final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Grab { granted, refused, unavailable };

    explicit X11GlobalHotKey(QObject* parent = nullptr);
    ~X11GlobalHotKey() override;

    // Grabs the chord; refused when another client holds it (BadAccess).
    Grab grab();
    void ungrab();
    bool isGrabbed() const { return grabbed_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void pressed();
    void activeWindowChanged();

private:
    bool grabbed_ = false;
    unsigned keycode_ = 0;
    unsigned numLockMask_ = 0;
    unsigned root_ = 0;
    unsigned activeAtom_ = 0;
};

}  // namespace pelisk
