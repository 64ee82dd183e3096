// The command-line bridge's server switch and its reads of the session.
#include "session/BridgeService.hpp"

#include <algorithm>

#include "model/VaultItemWipe.hpp"
#include "session/SessionErrors.hpp"
#include "session/SessionNotices.hpp"
#include "session/SessionPreferences.hpp"
#include "session/SessionServiceHost.hpp"
#include "store/PXVaultStore.hpp"

namespace pelisk {
namespace {

struct SecretsRead {
    std::vector<VaultItemSecret> secrets;
    std::vector<std::exception_ptr> errors;
    ~SecretsRead() {
        for (auto& secret : secrets) storewipe::wipe(secret);
    }
};

}  // namespace

BridgeService::BridgeService(SessionServiceHost& core, SessionPreferences& preferences, QObject* parent)
    : QObject(parent), core_(core), preferences_(preferences) {
    core_.whenLockedOrSwitched(this, [this] { emit sessionChanged(); });
}

BridgeService::~BridgeService() {
    if (makeServer_) preferences_.setOnCLISocketToggle(nullptr);
    stopServer();
}

void BridgeService::serveWith(ServerFactory makeServer) {
    makeServer_ = std::move(makeServer);
    preferences_.setOnCLISocketToggle([this](bool on) { syncIPCServerState(on); });
    syncIPCServerState(preferences_.isCLISocketEnabled());
}

void BridgeService::syncIPCServerState(bool enabled) {
    if (!enabled) {
        stopServer();
        return;
    }
    if (server_ || !makeServer_) return;
    auto server = makeServer_();
    try {
        server->start();
    } catch (...) {
        core_.coreNotices().setErrorAlertMessage(errorText(std::current_exception()));
        // The switch shows what runs; turning it on again retries.
        preferences_.setIsCLISocketEnabled(false);
        return;
    }
    server_ = std::move(server);
}

void BridgeService::stopServer() {
    if (!server_) return;
    server_->stop();
    server_.reset();
}

std::uint64_t BridgeService::sessionGeneration() const {
    return core_.coreEpoch() * 2 + (core_.coreIsUnlocked() ? 1 : 0);
}

void BridgeService::readSecrets(std::vector<Uuid> ids, SecretsAnswer answer) {
    auto read = std::make_shared<SecretsRead>();
    read->secrets.resize(ids.size());
    read->errors.resize(ids.size());
    const auto give = [read, answer = std::move(answer)](std::exception_ptr all) {
        std::vector<const VaultItemSecret*> secrets;
        for (std::size_t i = 0; i < read->secrets.size(); ++i) {
            if (all) read->errors[i] = all;
            secrets.push_back(read->errors[i] ? nullptr : &read->secrets[i]);
        }
        answer(secrets, read->errors);
    };
    if (!core_.coreIsUnlocked()) return give(std::make_exception_ptr(PXVaultError::vaultLocked()));
    const auto store = core_.coreSharedStore();
    bool free = true;
    for (std::size_t i = 0; i < ids.size() && free; ++i) {
        try {
            free = store->tryDecryptSecret(ids[i], read->secrets[i]);
        } catch (...) {
            read->errors[i] = std::current_exception();
        }
    }
    if (free) return give(nullptr);
    // A write holds the store: the reader waits for it, never the GUI thread.
    std::fill(read->errors.begin(), read->errors.end(), nullptr);
    core_.readAside(
        [ids = std::move(ids), read](PXVaultStore& st) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                try {
                    VaultItemSecret secret = st.decryptSecret(ids[i]);
                    storewipe::WipedSecret wipe{secret};
                    read->secrets[i] = secret;
                } catch (...) {
                    read->errors[i] = std::current_exception();
                }
            }
        },
        give);
}

}  // namespace pelisk
