// The program's screens. The placeholders stand in until the real screens
// are wired here.
#include "app/MainViews.hpp"

#include "app/PlaceholderViews.hpp"

namespace pelisk {

MainViews defaultMainViews() {
    MainViews views;
    views.unlock = [](VaultSessionController& session, QWidget* parent) -> QWidget* {
        return new PlaceholderUnlockView(session, parent);
    };
    views.workspace = [](VaultSessionController& session, const WorkspaceActions&,
                         QWidget* parent) -> QWidget* {
        return new PlaceholderWorkspaceView(session, parent);
    };
    views.quickVault = [](VaultSessionController& session, const QuickVaultActions& actions,
                          QWidget* parent) -> QWidget* {
        return new PlaceholderQuickVaultView(session, actions.onOpenMainWindow, parent);
    };
    return views;
}

}  // namespace pelisk
