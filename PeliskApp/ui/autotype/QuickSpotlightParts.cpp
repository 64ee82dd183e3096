// The quick panel's parts as the auto-type controller's host hands them over;
// the panel itself never sees the session's core.
#include "session/VaultSessionController.hpp"
#include "ui/autotype/QuickSpotlightOverlayView.hpp"

namespace pelisk {

QuickSpotlightOverlayView::Parts QuickSpotlightOverlayView::Parts::of(VaultSessionController& session) {
    return {session.navigation(), session.preferences(), session.unlock(), session.items()};
}

}  // namespace pelisk
