// Whether the accessibility bus is on, read and switched over the session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "platform/autotype/X11ActiveWindow.hpp"
#include "platform/browser/AtspiBrowserReader.hpp"

namespace pelisk {
namespace {

const QString kBusName = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");

}  // namespace

AtspiBrowserReader::AtspiBrowserReader(Identify identify, QObject* parent)
    : QObject(parent),
      worker_(&sharedWorker()),
      identify_(std::move(identify)),
      frontmost_(std::make_unique<X11ActiveWindow>()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kBusName, kBusPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(statusChanged(QString, QVariantMap, QStringList)));
    readStatus();
}

void AtspiBrowserReader::readStatus() {
    QDBusMessage get = QDBusMessage::createMethodCall(kBusName, kBusPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kIsEnabled;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError()) storeEnabled(reply.value().variant().toBool());
        w->deleteLater();
    });
}

void AtspiBrowserReader::statusChanged(const QString& interfaceName, const QVariantMap& changed,
                                       const QStringList& invalidated) {
    if (interfaceName != kStatus) return;
    if (auto it = changed.find(kIsEnabled); it != changed.end())
        storeEnabled(it->toBool());
    else if (invalidated.contains(kIsEnabled))
        readStatus();
}

void AtspiBrowserReader::requestAccessibility() {
    QDBusMessage set = QDBusMessage::createMethodCall(kBusName, kBusPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(set, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        readStatus();
    });
}

}  // namespace pelisk
