#pragma once
// Pieces the session's source files share; not part of its interface.
#include <memory>
#include <string>

#include "base/Uuid.hpp"
#include "model/VaultItem.hpp"
#include "model/VaultItemWipe.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

namespace session_detail {

void fillMissingServices(VaultSessionServices& services);

}  // namespace session_detail
}  // namespace pelisk
