// The settings sheet's parts, taken from the session by the screen that makes it.
#include "session/VaultSessionController.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"

namespace pelisk {

SettingsSheetParts SettingsSheetParts::of(VaultSessionController& session) {
    return {session.preferences(), session.securityCenter(), session.unlock(), session.touchID()};
}

}  // namespace pelisk
