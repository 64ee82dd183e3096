#pragma once
// Puts a one-click coordinator into the state a pill shows (phase, item,
// domain, watch flag, the active item's secret) without a browser, and reaches
// its pill window. The setters go through the coordinator's own writes, so the
// pill is refitted and observers are told, as in a real sign-in.
#include <memory>
#include <string>
#include <utility>

#include "oneclick/OneClickLoginCoordinator.hpp"

namespace pelisk {

struct OneClickCoordinatorTestAccess {
    static void setPhase(OneClickLoginCoordinator& c, PillPhase phase) { c.setPillPhase(std::move(phase)); }
    static void setAutoWatchEnabled(OneClickLoginCoordinator& c, bool enabled) {
        c.setAutoWatchEnabled(enabled);
    }
    static void setItem(OneClickLoginCoordinator& c, std::string title, std::string domain) {
        c.activeTitle_ = std::move(title);
        c.activeDomain_ = std::move(domain);
        emit c.changed();
    }
    static void setActiveSecret(OneClickLoginCoordinator& c, const VaultItemSecret& secret) {
        c.activeSecret_ = std::make_unique<VaultItemSecret>(secret);
        emit c.changed();
    }
    static void showPill(OneClickLoginCoordinator& c) { c.showFloatingAssistPill(); }
    static OneClickLoginCoordinator::AssistPillWindow* pillWindow(const OneClickLoginCoordinator& c) {
        return c.assistPanel_.get();
    }
};

}  // namespace pelisk
