// The program's screens.
#include "app/MainViews.hpp"

#include "ui/quickvault/MenuBarQuickVaultView.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace pelisk {

MainViews defaultMainViews() {
    MainViews views;
    views.unlock = [](VaultSessionController& session, QWidget* parent) -> QWidget* {
        return new UnlockAndSetupView(UnlockAndSetupView::Parts::of(session), parent);
    };
    views.workspace = [](VaultSessionController& session, const WorkspaceActions& actions,
                         QWidget* parent) -> QWidget* {
        return new VaultWorkspaceView(session, actions.onTriggerAutoType, actions.onOpenQuickSpotlight,
                                      parent);
    };
    views.quickVault = [](VaultSessionController& session, const QuickVaultActions& actions,
                          QWidget* parent) -> QWidget* {
        return new MenuBarQuickVaultView(MenuBarQuickVaultView::Parts::of(session), actions.onTriggerAutoType,
                                         actions.onOpenMainWindow, parent);
    };
    return views;
}

}  // namespace pelisk
