#include "ui/security/SecurityCenterActions.hpp"

#include "session/VaultSessionController.hpp"

namespace pelisk {

namespace SecurityCenterActions {

void openItem(pelisk::VaultSessionController& session, const pelisk::Uuid& id) {
    const pelisk::Uuid chosen = id;  // the caller's copy may go with the dashboard
    session.navigation().setSelectedFilter(pelisk::SidebarFilter::all());
    session.selectItem(chosen);
}

}  // namespace SecurityCenterActions

}  // namespace pelisk
