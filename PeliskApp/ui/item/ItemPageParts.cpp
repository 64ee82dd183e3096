// The item page's parts as the session's screens hand them over; the page
// itself never sees the session's core.
#include "session/VaultSessionController.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"

namespace pelisk {

ItemDetailAndEditorView::Parts ItemDetailAndEditorView::Parts::of(VaultSessionController& session) {
    return {session.navigation(), session.notices(), session.clock(),        session.clipboard(),
            session.transfers(),  session.items(),   session.oneClickLogin()};
}

}  // namespace pelisk
