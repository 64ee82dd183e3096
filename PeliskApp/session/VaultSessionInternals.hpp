#pragma once
// Pieces the session's source files share; not part of its interface.
#include <memory>
#include <string>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"
#include "store/SecretWipe.hpp"

namespace pelisk {

struct VaultSessionController::ReleasedSecret {
    Uuid itemID;
    VaultItemSecret secret;
    ~ReleasedSecret() { storewipe::wipe(secret); }
};

namespace session_detail {

// A password or other text that is zeroed when the last holder lets go.
struct WipedText {
    std::string text;
    explicit WipedText(std::string t) : text(std::move(t)) {}
    ~WipedText() { secureWipe(text); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
};

void fillMissingServices(VaultSessionServices& services);

}  // namespace session_detail
}  // namespace pelisk
