#pragma once
// The screens the program's windows are made of, as factories, so the window
// and the tray know nothing of how each screen is built.
#include <QWidget>
#include <functional>

#include "model/VaultItem.hpp"
#include "session/VaultSessionController.hpp"

namespace pelisk {

using AutoTypeAction = std::function<void(const VaultItemSummary&, const VaultItemSecret&)>;

// What the workspace calls back.
struct WorkspaceActions {
    AutoTypeAction onTriggerAutoType;
    std::function<void()> onOpenQuickSpotlight;
};

// What the tray's quick vault calls back.
struct QuickVaultActions {
    AutoTypeAction onTriggerAutoType;
    std::function<void()> onOpenMainWindow;
};

using UnlockViewFactory = std::function<QWidget*(VaultSessionController&, QWidget* parent)>;
using WorkspaceViewFactory =
    std::function<QWidget*(VaultSessionController&, const WorkspaceActions&, QWidget* parent)>;
using QuickVaultViewFactory =
    std::function<QWidget*(VaultSessionController&, const QuickVaultActions&, QWidget* parent)>;

struct MainViews {
    UnlockViewFactory unlock;          // shown while the vault is locked
    WorkspaceViewFactory workspace;    // while it is open; made anew at every unlock
    QuickVaultViewFactory quickVault;  // the tray popup's content
};

// The program's screens.
MainViews defaultMainViews();

}  // namespace pelisk
