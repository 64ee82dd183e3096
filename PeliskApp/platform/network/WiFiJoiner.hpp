#pragma once
// Joins a Wi-Fi network. The desktop back end asks NetworkManager over the
// system bus (AddAndActivateConnection), so the password never reaches a
// command line; tests use FakeWiFiJoiner (tests/support).
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "crypto/SecureBytes.hpp"

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace pelisk {

class WiFiJoiner {
public:
    using Done = std::function<void(bool joined)>;
    virtual ~WiFiJoiner();
    // An empty password joins an open network. done runs exactly once, later,
    // from the event loop, unless cancelAll() came first.
    virtual void join(const std::string& ssid, SecureBytesRef password, Done done) = 0;
    // Drops every join still under way: done never runs, passwords are wiped.
    virtual void cancelAll() = 0;
};

class NetworkManagerWiFiJoiner final : public QObject, public WiFiJoiner {
    Q_OBJECT
public:
    // Every call and the activation itself have a time limit, so a hung or
    // missing NetworkManager ends as a failed join.
    static constexpr int kCallTimeoutMs = 5'000;
    static constexpr int kActivationTimeoutMs = 45'000;

    explicit NetworkManagerWiFiJoiner(QObject* parent = nullptr);
    ~NetworkManagerWiFiJoiner() override;

    void join(const std::string& ssid, SecureBytesRef password, Done done) override;
    void cancelAll() override;

private slots:
    void onActiveStateChanged(uint state, uint reason, const QDBusMessage& message);

private:
    struct Join;
    void settle(quint64 id, uint state);
    void askDeviceType(quint64 id, std::size_t index);
    void findAccessPoints(quint64 id, const QString& device);
    void matchAccessPoint(quint64 id, const QString& device, const QStringList& points, qsizetype index);
    void activate(quint64 id, const QString& device, const QString& accessPoint);
    void awaitActivation(quint64 id, const QString& activeConnection);
    void finish(quint64 id, bool joined);
    void watch(quint64 id, QDBusPendingCallWatcher* watcher,
               std::function<void(QDBusPendingCallWatcher&)> next);

    std::map<quint64, std::unique_ptr<Join>> joins_;
    quint64 nextId_ = 1;
};

}  // namespace pelisk
