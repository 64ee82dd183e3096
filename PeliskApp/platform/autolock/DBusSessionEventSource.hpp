#pragma once
// SessionEventSource on D-Bus:
//   system bus, org.freedesktop.login1
//     Manager.PrepareForSleep(true)      -> systemWillSleep, while a "sleep"
//                                           delay inhibitor holds the suspend
//                                           until the handlers returned; the
//                                           inhibitor is taken again on resume
//     Session.Lock, LockedHint -> true   -> screenLocked
//     Session Active -> false            -> sessionResignedActive
//   session bus
//     org.freedesktop.ScreenSaver / org.gnome.ScreenSaver
//     ActiveChanged(true)                -> screenLocked
// Signals are taken only from the owners of those well-known names. Every call
// is asynchronous; a bus that is missing simply yields no events.
#include <QDBusConnection>
#include <QString>

#include "platform/autolock/SessionEventSource.hpp"

class QDBusPendingCallWatcher;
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
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void start();
    void takeSleepDelay();
    void releaseSleepDelay();
    void resolveSession();

    QDBusConnection system_;
    QDBusConnection session_;
    int inhibitorFd_ = -1;
    bool inhibitPending_ = false;
    QString sessionPath_;
};

}  // namespace pelisk
