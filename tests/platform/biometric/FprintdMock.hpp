#pragma once
// fprintd as a python3-dbusmock template on the rig's private system bus,
// started for one test and stopped after it. Needs PELISK_DBUSMOCK_PYTHON.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <string>
#include <vector>

#include "biometric/BiometricTestSupport.hpp"

extern char** environ;

namespace pelisk::testing {

inline const QString fprintd = QStringLiteral("net.reactivated.Fprint");
inline const QString devicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

inline bool fprintdOnBus() {
    return QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd);
}

// The mock, started for one test and stopped after it.
class FprintdMock {
public:
    FprintdMock() {
        std::vector<std::string> args = {PELISK_DBUSMOCK_PYTHON,
                                         "-m",
                                         "dbusmock",
                                         "--system",
                                         "--template",
                                         PELISK_SOURCE_DIR "/tests/platform/biometric/fprintd_mock.py"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        up_ = pid_ > 0 && waitUntil(fprintdOnBus);
    }
    ~FprintdMock() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        waitUntil([] { return !fprintdOnBus(); });
    }
    bool up() const { return up_; }

    void configure(const QStringList& fingers, const QStringList& results, const QString& claimError = {},
                   bool hasDevice = true) {
        control(QStringLiteral("Configure"), {fingers, results, claimError, hasDevice});
    }
    QStringList log() {
        const QDBusMessage reply = control(QStringLiteral("GetLog"), {});
        return reply.arguments().value(0).toStringList();
    }

private:
    static QDBusMessage control(const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(fprintd, devicePath,
                                                           QStringLiteral("org.pelisk.FprintdMock"), method);
        call.setArguments(args);
        return QDBusConnection::systemBus().call(call);
    }
    pid_t pid_ = -1;
    bool up_ = false;
};

}  // namespace pelisk::testing
