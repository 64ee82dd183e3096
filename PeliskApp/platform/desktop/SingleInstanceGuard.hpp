#pragma once
// One running program per user. The first start takes an exclusive lock on
// "instance.lock" in the program's private runtime folder (0700, beside the
// bridge socket, which is never touched) and listens on "instance.sock"
// there; a later start finds the lock taken, asks the first one through that
// socket to bring its window forward, and exits. The lock goes with the
// process, so a crash leaves nothing that blocks the next start.
//
//   SingleInstanceGuard guard;
//   if (!guard.claim()) return guard.notifyRunningInstance() ? 0 : 1;
//   connect(&guard, &SingleInstanceGuard::activationRequested, ...);
#include <QObject>
#include <filesystem>

class QLocalServer;

namespace pelisk {

class SingleInstanceGuard final : public QObject {
    Q_OBJECT
public:
    // $XDG_RUNTIME_DIR/pelisk, else the data folder: where the bridge socket lives.
    static std::filesystem::path defaultFolder();

    explicit SingleInstanceGuard(std::filesystem::path folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process is now the running program (also when it was
    // already); false when another one holds the lock or the folder is unusable.
    bool claim();
    bool isRunningInstance() const { return lockFd_ >= 0; }

    // From a start that lost the claim: asks the running program to come
    // forward. Waits at most timeoutMs (this process has no window to keep
    // responsive); false when no program answered.
    bool notifyRunningInstance(int timeoutMs = 2000);

signals:
    // Another start asked for the window.
    void activationRequested();

private:
    void acceptConnections();

    std::filesystem::path folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace pelisk
