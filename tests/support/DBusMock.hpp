#pragma once
// A python3-dbusmock service for one test: started on the bus the rig gave the
// test, waited for until its name is on the bus, ended with the object.
//   DBusMock logind(DBusMock::Bus::system, {"--template", "logind"}, "org.freedesktop.login1");
//   logind.call("/org/freedesktop/login1", "EmitSignal", {...});
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <stdexcept>

namespace pelisk::testing {

class DBusMock {
public:
    enum class Bus { session, system };

    DBusMock(Bus bus, QStringList arguments, const QString& name) : bus_(bus), name_(name) {
        QStringList all{QStringLiteral("-m"), QStringLiteral("dbusmock")};
        if (bus == Bus::system) all << QStringLiteral("--system");
        all << arguments;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Debian's interpreter, where python3-dbusmock is installed.
        process_.start(QStringLiteral("/usr/bin/python3"), all);
        auto* names = connection().interface();
        if (names == nullptr ||
            !QTest::qWaitFor([&] { return names->isServiceRegistered(name_).value(); }, 20000)) {
            throw std::runtime_error("dbusmock did not come up");
        }
    }
    ~DBusMock() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    QDBusConnection connection() const {
        return bus_ == Bus::system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    }

    // A blocking call, for the test's own use; interface defaults to the mock's control interface.
    QDBusMessage call(const QString& path, const QString& method, const QVariantList& args = {},
                      const QString& interface = QStringLiteral("org.freedesktop.DBus.Mock")) const {
        QDBusMessage m = QDBusMessage::createMethodCall(name_, path, interface, method);
        m.setArguments(args);
        return connection().call(m, QDBus::Block, 10000);
    }
    void emitSignal(const QString& path, const QString& interface, const QString& member,
                    const QString& signature, const QVariantList& args) const {
        QDBusMessage reply = call(path, QStringLiteral("EmitSignal"), {interface, member, signature, args});
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw std::runtime_error(reply.errorMessage().toStdString());
    }

private:
    Bus bus_;
    QString name_;
    QProcess process_;
};

}  // namespace pelisk::testing
