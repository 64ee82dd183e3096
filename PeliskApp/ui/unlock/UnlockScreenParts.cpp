// The unlock screen's parts, taken from the session by the screen that makes it.
#include "session/VaultSessionController.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"

namespace pelisk {

UnlockAndSetupView::Parts UnlockAndSetupView::Parts::of(VaultSessionController& session) {
    return {session.preferences(), session.notices(), session.transfers(), session.touchID(),
            session.unlock()};
}

}  // namespace pelisk
