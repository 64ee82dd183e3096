#pragma once
// What the security center's screens receive instead of the session's core:
// the parts and services they use, and the two things only the core does for
// them, told through callbacks (the item list's changes, opening an item).
#include <functional>

#include "base/Uuid.hpp"

class QObject;

namespace pelisk {

class ConcealedClipboardService;
class SecurityCenterService;
class SessionClock;
class SessionNavigation;
class SessionNotices;
class VaultSessionController;

// Every part outlives the screens made with it.
struct SecurityCenterParts {
    const SessionNavigation& navigation;
    SessionNotices& notices;
    SessionClock& clock;
    ConcealedClipboardService& clipboard;
    SecurityCenterService& securityCenter;
    // Runs changed after every change of the item list, while context lives.
    std::function<void(QObject* context, std::function<void()> changed)> watchItemList;
    // Opens an item in the workspace: the filter goes to all items first
    // (which re-picks a selection), then the item is selected, so the chosen
    // item wins. The screen that calls it may be gone once it returns.
    std::function<void(const Uuid&)> openItem;

    // The parts of session, which outlives them.
    static SecurityCenterParts of(VaultSessionController& session);
};

}  // namespace pelisk
