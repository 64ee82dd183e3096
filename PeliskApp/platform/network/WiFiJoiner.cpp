#include "platform/network/WiFiJoiner.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include "native/plx_native.h"

namespace pelisk {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
constexpr uint kDeviceTypeWifi = 2;
constexpr uint kActivated = 2;
constexpr uint kDeactivating = 3;
constexpr uint kDeactivated = 4;

using ConnectionSettings = QMap<QString, QVariantMap>;

QDBusMessage propertyGet(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    m << interface << name;
    return m;
}

uint uintOf(const QDBusPendingCallWatcher& w) {
    QDBusPendingReply<QDBusVariant> reply = w;
    return reply.isError() ? 0 : reply.value().variant().toUInt();
}

// Overwrites a QString's characters in place once the message is sent.
void wipeString(QString& s) {
    if (!s.isEmpty()) plx_secure_zero(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
}

}  // namespace

WiFiJoiner::~WiFiJoiner() = default;

struct NetworkManagerWiFiJoiner::Join {
    QByteArray ssid;
    SecureBytesRef password;
    Done done;
    QStringList devices;
    QTimer deadline;
    QString activeConnection;

    ~Join() {
        if (password) password->wipe();
    }
};

NetworkManagerWiFiJoiner::NetworkManagerWiFiJoiner(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<ConnectionSettings>();
}

NetworkManagerWiFiJoiner::~NetworkManagerWiFiJoiner() = default;

void NetworkManagerWiFiJoiner::join(const std::string& ssid, SecureBytesRef password, Done done) {
    const quint64 id = nextId_++;
    auto j = std::make_unique<Join>();
    j->ssid = QByteArray::fromStdString(ssid);
    j->password = std::move(password);
    j->done = std::move(done);
    j->deadline.setSingleShot(true);
    connect(&j->deadline, &QTimer::timeout, this, [this, id] { finish(id, false); });
    j->deadline.start(kActivationTimeoutMs);
    joins_.emplace(id, std::move(j));

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        // No system bus: an async call would never finish, so fail at once.
        QTimer::singleShot(0, this, [this, id] { finish(id, false); });
        return;
    }
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kManagerPath, kService, QStringLiteral("GetDevices"));
    watch(id, new QDBusPendingCallWatcher(bus.asyncCall(m, kCallTimeoutMs), this),
          [this, id](QDBusPendingCallWatcher& w) {
              QDBusPendingReply<QList<QDBusObjectPath>> reply = w;
              if (reply.isError()) return finish(id, false);
              for (const auto& p : reply.value()) joins_.at(id)->devices << p.path();
              askDeviceType(id, 0);
          });
}

void NetworkManagerWiFiJoiner::cancelAll() {
    while (!joins_.empty()) {
        auto it = joins_.begin();
        it->second->done = nullptr;
        finish(it->first, false);
    }
}

void NetworkManagerWiFiJoiner::watch(quint64 id, QDBusPendingCallWatcher* watcher,
                                     std::function<void(QDBusPendingCallWatcher&)> next) {
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, next = std::move(next)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (joins_.count(id) != 0) next(*w);
            });
}

void NetworkManagerWiFiJoiner::askDeviceType(quint64 id, std::size_t index) {
    const Join& j = *joins_.at(id);
    if (index >= static_cast<std::size_t>(j.devices.size())) return finish(id, false);  // no Wi-Fi device
    const QString device = j.devices.at(static_cast<qsizetype>(index));
    QDBusConnection bus = QDBusConnection::systemBus();
    watch(id,
          new QDBusPendingCallWatcher(
              bus.asyncCall(propertyGet(device, kDeviceInterface, QStringLiteral("DeviceType")),
                            kCallTimeoutMs),
              this),
          [this, id, index, device](QDBusPendingCallWatcher& w) {
              if (uintOf(w) == kDeviceTypeWifi) return findAccessPoints(id, device);
              askDeviceType(id, index + 1);
          });
}

void NetworkManagerWiFiJoiner::findAccessPoints(quint64 id, const QString& device) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, device, kWirelessInterface,
                                                    QStringLiteral("GetAllAccessPoints"));
    watch(id, new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(m, kCallTimeoutMs), this),
          [this, id, device](QDBusPendingCallWatcher& w) {
              QDBusPendingReply<QList<QDBusObjectPath>> reply = w;
              QStringList points;
              if (!reply.isError()) {
                  for (const auto& p : reply.value()) points << p.path();
              }
              matchAccessPoint(id, device, points, 0);
          });
}

// The access point that broadcasts the network, else "/" (a hidden network:
// NetworkManager searches for it).
void NetworkManagerWiFiJoiner::matchAccessPoint(quint64 id, const QString& device, const QStringList& points,
                                                qsizetype index) {
    if (index >= points.size()) return activate(id, device, QStringLiteral("/"));
    const QString point = points.at(index);
    watch(id,
          new QDBusPendingCallWatcher(
              QDBusConnection::systemBus().asyncCall(
                  propertyGet(point, kAccessPointInterface, QStringLiteral("Ssid")), kCallTimeoutMs),
              this),
          [this, id, device, points, index, point](QDBusPendingCallWatcher& w) {
              QDBusPendingReply<QDBusVariant> reply = w;
              if (!reply.isError() && reply.value().variant().toByteArray() == joins_.at(id)->ssid) {
                  return activate(id, device, point);
              }
              matchAccessPoint(id, device, points, index + 1);
          });
}

void NetworkManagerWiFiJoiner::activate(quint64 id, const QString& device, const QString& accessPoint) {
    Join& j = *joins_.at(id);
    ConnectionSettings settings;
    settings[QStringLiteral("connection")] = {{QStringLiteral("id"), QString::fromUtf8(j.ssid)},
                                              {QStringLiteral("type"), QStringLiteral("802-11-wireless")}};
    settings[QStringLiteral("802-11-wireless")] = {
        {QStringLiteral("ssid"), j.ssid}, {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kManagerPath, kService,
                                                    QStringLiteral("AddAndActivateConnection"));
    QString psk;
    if (j.password && j.password->count() > 0) {
        psk = j.password->withUnsafeBytes([](ByteView b) {
            return QString::fromUtf8(reinterpret_cast<const char*>(b.data()),
                                     static_cast<qsizetype>(b.size()));
        });
        settings[QStringLiteral("802-11-wireless-security")] = {
            {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")}, {QStringLiteral("psk"), psk}};
    }
    m << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(device))
      << QVariant::fromValue(QDBusObjectPath(accessPoint));
    QDBusPendingCall call = QDBusConnection::systemBus().asyncCall(m, kCallTimeoutMs);
    // The message is marshalled now; our own copies go.
    m = QDBusMessage();
    if (settings.contains(QStringLiteral("802-11-wireless-security"))) {
        QVariantMap& security = settings[QStringLiteral("802-11-wireless-security")];
        QString held = security.take(QStringLiteral("psk")).toString();
        wipeString(held);
    }
    settings.clear();
    wipeString(psk);
    watch(id, new QDBusPendingCallWatcher(call, this), [this, id](QDBusPendingCallWatcher& w) {
        QDBusPendingReply<QDBusObjectPath, QDBusObjectPath> reply = w;
        if (reply.isError()) return finish(id, false);
        awaitActivation(id, reply.argumentAt<1>().path());
    });
}

void NetworkManagerWiFiJoiner::awaitActivation(quint64 id, const QString& activeConnection) {
    joins_.at(id)->activeConnection = activeConnection;
    QDBusConnection bus = QDBusConnection::systemBus();
    // StateChanged(state, reason) follows the activation to its end; the state
    // may already be final, so it is asked once as well.
    bus.connect(kService, activeConnection, kActiveInterface, QStringLiteral("StateChanged"), this,
                SLOT(onActiveStateChanged(uint, uint, QDBusMessage)));
    watch(id,
          new QDBusPendingCallWatcher(
              bus.asyncCall(propertyGet(activeConnection, kActiveInterface, QStringLiteral("State")),
                            kCallTimeoutMs),
              this),
          [this, id](QDBusPendingCallWatcher& w) { settle(id, uintOf(w)); });
}

void NetworkManagerWiFiJoiner::onActiveStateChanged(uint state, uint, const QDBusMessage& message) {
    for (const auto& [id, j] : joins_) {
        if (j->activeConnection == message.path()) return settle(id, state);
    }
}

void NetworkManagerWiFiJoiner::settle(quint64 id, uint state) {
    if (state == kActivated) return finish(id, true);
    if (state == 0 || state == kDeactivating || state == kDeactivated) return finish(id, false);
}

void NetworkManagerWiFiJoiner::finish(quint64 id, bool joined) {
    auto it = joins_.find(id);
    if (it == joins_.end()) return;
    std::unique_ptr<Join> j = std::move(it->second);
    joins_.erase(it);
    if (!j->activeConnection.isEmpty()) {
        QDBusConnection::systemBus().disconnect(kService, j->activeConnection, kActiveInterface,
                                                QStringLiteral("StateChanged"), this,
                                                SLOT(onActiveStateChanged(uint, uint, QDBusMessage)));
    }
    Done done = std::move(j->done);
    j.reset();
    if (done) done(joined);
}

}  // namespace pelisk
