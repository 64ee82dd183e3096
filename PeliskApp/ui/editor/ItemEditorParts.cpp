// The editor's parts as the session's screens hand them over; the form itself
// never sees the session's core.
#include "session/VaultSessionController.hpp"
#include "ui/editor/ItemEditorForm.hpp"

namespace pelisk {

ItemEditorForm::Parts ItemEditorForm::Parts::of(VaultSessionController& session) {
    return {session.navigation(), session.clock(), session.items(), session.notices()};
}

}  // namespace pelisk
