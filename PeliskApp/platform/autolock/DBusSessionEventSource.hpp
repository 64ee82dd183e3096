#pragma once
// SessionEventSource on D-Bus:
//   system bus, org.freedesktop.login1
//     Manager.PrepareForSleep(true)      -> systemWillSleep, while a "sleep"
//                                           delay inhibitor holds the suspend
//                                           until the event loop has turned
//                                           after the handlers (the locked
//                                           screen painted); taken again on
//                                           resume
//     Session.Lock, LockedHint -> true   -> screenLocked
//     Session Active -> false            -> sessionResignedActive
//   session bus
//     org.freedesktop.ScreenSaver / org.gnome.ScreenSaver
//     ActiveChanged(true)                -> screenLocked
// Signals are taken only from the owners of those well-known names; when
// logind's owner changes (started late, restarted), the delay and the session
// are looked up again. Every call is asynchronous with a time-out; a bus that
// is missing simply yields no events.
#include <QDBusConnection>
#include <QString>

#include "platform/autolock/SessionEventSource.hpp"

class QDBusPendingCallWatcher;
class QDBusObjectPath;
class QDBusVariant;

namespace pelisk {

class DBusSessionEventSource final : public SessionEventSource {
    Q_OBJECT
public:
    explicit DBusSessionEventSource(QObject* parent = nullptr);
    // Explicit buses, for tests that run their own.
    DBusSessionEventSource(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                           QObject* parent = nullptr);
    ~DBusSessionEventSource() override;

    // Whether the sleep delay inhibitor is currently held.
    bool holdsSleepDelay() const { return inhibitorFd_ >= 0; }
    // The logind session object followed, once known.
    QString sessionPath() const { return sessionPath_; }

signals:
    // Test hooks: the inhibitor request and the session look-up completed.
    void sleepDelayChanged(bool held);
    void sessionPathResolved(const QString& path);

private slots:
    void onPrepareForSleep(bool starting);
    void onSessionLock();
    void onSessionNew(const QString& id, const QDBusObjectPath& path);
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void start();
    void takeSleepDelay();
    void releaseSleepDelay();
    void resolveSession();
    void logindOwnerChanged(const QString& newOwner);

    QDBusConnection system_;
    QDBusConnection session_;
    int inhibitorFd_ = -1;
    bool inhibitPending_ = false;
    QString sessionPath_;
};

}  // namespace pelisk
