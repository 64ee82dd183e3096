// The tray panel's parts as the app hands them over; the panel itself never
// sees the session's core.
#include "session/VaultSessionController.hpp"
#include "ui/quickvault/MenuBarQuickVaultView.hpp"

namespace pelisk {

MenuBarQuickVaultView::Parts MenuBarQuickVaultView::Parts::of(VaultSessionController& session) {
    return {session.navigation(),    session.preferences(), session.clipboard(),
            session.oneClickLogin(), session.unlock(),      session.items()};
}

}  // namespace pelisk
