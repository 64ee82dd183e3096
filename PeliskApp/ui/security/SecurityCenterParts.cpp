#include "ui/security/SecurityCenterParts.hpp"

#include "session/VaultSessionController.hpp"

namespace pelisk {

SecurityCenterParts SecurityCenterParts::of(VaultSessionController& session) {
    return SecurityCenterParts{
        session.navigation(),
        session.notices(),
        session.clock(),
        session.clipboard(),
        session.securityCenter(),
        [&session](QObject* context, std::function<void()> changed) {
            QObject::connect(&session, &VaultSessionController::summariesChanged, context,
                             std::move(changed));
        },
        [core = &session](const Uuid& id) {
            // The caller's id, and this function, may go with the dashboard.
            VaultSessionController& target = *core;
            const Uuid chosen = id;
            target.navigation().setSelectedFilter(SidebarFilter::all());
            target.items().selectItem(chosen);
        },
    };
}

}  // namespace pelisk
