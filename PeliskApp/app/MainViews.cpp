// The program's screens. The placeholders stand in until the real screens
// are wired here.
#include "app/MainViews.hpp"

#include "app/PlaceholderViews.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace pelisk {

MainViews defaultMainViews() {
    MainViews views;
    views.unlock = [](VaultSessionController& session, QWidget* parent) -> QWidget* {
        return new UnlockAndSetupView(session, parent);
    };
    views.workspace = [](VaultSessionController& session, const WorkspaceActions& actions,
                         QWidget* parent) -> QWidget* {
        return new VaultWorkspaceView(session, actions.onTriggerAutoType, actions.onOpenQuickSpotlight,
                                      parent);
    };
    views.quickVault = [](VaultSessionController& session, const QuickVaultActions& actions,
                          QWidget* parent) -> QWidget* {
        return new PlaceholderQuickVaultView(session, actions.onOpenMainWindow, parent);
    };
    return views;
}

}  // namespace pelisk
