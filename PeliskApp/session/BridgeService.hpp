#pragma once
// What the command-line bridge takes of the session: the server kept in step
// with the preferences' switch, the generation that tells one session from
// the next, and the secrets the dispatcher answers with. It reaches the core
// only through SessionServiceHost.
//
// A server that fails to start is not kept: its error goes to the error
// alert, the switch is turned off again, and the next switch-on tries again.
#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class SessionPreferences;
class SessionServiceHost;

class BridgeService final : public QObject {
    Q_OBJECT

public:
    using ServerFactory = std::function<std::unique_ptr<BridgeServerService>()>;

    // core and preferences outlive the service.
    BridgeService(SessionServiceHost& core, SessionPreferences& preferences, QObject* parent = nullptr);
    ~BridgeService() override;

    // ---- the server ----
    // From now on a server made by makeServer runs while the switch is on
    // (started at once when it is).
    void serveWith(ServerFactory makeServer);
    void syncIPCServerState(bool enabled);
    bool isServerRunning() const { return server_ != nullptr; }
    // Stops the server (program end) without touching the setting.
    void stopServer();

    // ---- what the dispatcher reads ----
    // Two per session epoch, locked then unlocked: every lock, unlock, switch
    // and creation gives a new one, so an answer prepared for one session is
    // never given in another.
    std::uint64_t sessionGeneration() const;
    // The secrets of ids in their order: read at once while the store is
    // free, else on the reader once the write holding it lets go. answer runs
    // on the GUI thread, now or later, with each secret or its error
    // (superseded for all when the session moved on); the secrets are wiped
    // when it returns.
    using SecretsAnswer = std::function<void(const std::vector<const VaultItemSecret*>& secrets,
                                             const std::vector<std::exception_ptr>& errors)>;
    void readSecrets(std::vector<Uuid> ids, SecretsAnswer answer);

signals:
    // The vault locked, unlocked or another vault file is open.
    void sessionChanged();

private:
    SessionServiceHost& core_;
    SessionPreferences& preferences_;
    ServerFactory makeServer_;
    std::unique_ptr<BridgeServerService> server_;
};

}  // namespace pelisk
