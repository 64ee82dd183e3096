#include "platform/autolock/DBusSessionEventSource.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

namespace pelisk {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr const char* kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

// How long a call to logind may take before it counts as failed.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

DBusSessionEventSource::DBusSessionEventSource(QObject* parent)
    : DBusSessionEventSource(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

DBusSessionEventSource::DBusSessionEventSource(const QDBusConnection& systemBus,
                                               const QDBusConnection& sessionBus, QObject* parent)
    : SessionEventSource(parent), system_(systemBus), session_(sessionBus) {
    start();
}

DBusSessionEventSource::~DBusSessionEventSource() {
    if (inhibitorFd_ >= 0) ::close(inhibitorFd_);
}

void DBusSessionEventSource::start() {
    if (system_.isConnected()) {
        system_.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(onPrepareForSleep(bool)));
        // A session registered after we asked (logind started late).
        system_.connect(kLogind, kLogindPath, kManager, QStringLiteral("SessionNew"), this,
                        SLOT(onSessionNew(QString, QDBusObjectPath)));
        // logind may start after us, or restart: each new owner is asked again
        // for the sleep delay and our session object.
        auto* watcher =
            new QDBusServiceWatcher(kLogind, system_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    logindOwnerChanged(newOwner);
                });
        takeSleepDelay();
        resolveSession();
    }
    if (session_.isConnected()) {
        for (const char* saver : kScreenSavers) {
            // Any object path: implementations export the interface at
            // /ScreenSaver, /org/freedesktop/ScreenSaver or their own.
            session_.connect(QString::fromLatin1(saver), QString(), QString::fromLatin1(saver),
                             QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
}

void DBusSessionEventSource::takeSleepDelay() {
    if (inhibitorFd_ >= 0 || inhibitPending_) return;
    inhibitPending_ = true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Pelisk")
         << QStringLiteral("Khóa kho trước khi máy ngủ") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        inhibitPending_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) return;
        // Our own descriptor: the reply's copies close with the reply.
        int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;
        if (inhibitorFd_ >= 0) ::close(inhibitorFd_);
        inhibitorFd_ = fd;
        emit sleepDelayChanged(true);
    });
}

void DBusSessionEventSource::releaseSleepDelay() {
    if (inhibitorFd_ < 0) return;
    ::close(inhibitorFd_);
    inhibitorFd_ = -1;
    emit sleepDelayChanged(false);
}

void DBusSessionEventSource::resolveSession() {
    // Our own session when the login manager told us its id, else whatever
    // logind considers this caller's session.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) id = QStringLiteral("auto");
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("GetSession"));
    call << id;
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError() || !sessionPath_.isEmpty()) return;
        sessionPath_ = reply.value().path();
        system_.connect(kLogind, sessionPath_, kSessionInterface, QStringLiteral("Lock"), this,
                        SLOT(onSessionLock()));
        system_.connect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
        emit sessionPathResolved(sessionPath_);
    });
}

void DBusSessionEventSource::logindOwnerChanged(const QString& newOwner) {
    if (!sessionPath_.isEmpty()) {
        system_.disconnect(kLogind, sessionPath_, kSessionInterface, QStringLiteral("Lock"), this,
                           SLOT(onSessionLock()));
        system_.disconnect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                           SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
        sessionPath_.clear();
    }
    // The old owner's inhibitor means nothing to the new one.
    releaseSleepDelay();
    if (newOwner.isEmpty()) return;
    inhibitPending_ = false;  // a call still out went to the old owner
    takeSleepDelay();
    resolveSession();
}

void DBusSessionEventSource::onPrepareForSleep(bool starting) {
    if (!starting) {
        takeSleepDelay();
        return;
    }
    emit systemWillSleep();
    // The handlers have locked; the lock screen is drawn when the event loop
    // next turns. The delay goes once that has happened and the paints it
    // posted were sent, so the screen shown on resume is the locked one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(0, this, [this] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                releaseSleepDelay();
            });
        },
        Qt::QueuedConnection);
}

void DBusSessionEventSource::onSessionNew(const QString&, const QDBusObjectPath&) {
    if (sessionPath_.isEmpty()) resolveSession();
}

void DBusSessionEventSource::onSessionLock() {
    emit screenLocked();
}

void DBusSessionEventSource::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                        const QStringList&) {
    if (interface != kSessionInterface) return;
    if (auto it = changed.find(QStringLiteral("Active")); it != changed.end() && !it->toBool()) {
        emit sessionResignedActive();
    }
    if (auto it = changed.find(QStringLiteral("LockedHint")); it != changed.end() && it->toBool()) {
        emit screenLocked();
    }
}

void DBusSessionEventSource::onScreenSaverActiveChanged(bool active) {
    if (active) emit screenLocked();
}

}  // namespace pelisk
