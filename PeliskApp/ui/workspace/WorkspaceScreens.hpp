#pragma once
// The screens of other parts of the program that the workspace hosts: the
// item page, the three dashboards and the contents of its sheets. Each is made
// by one function here; until its screen exists it returns a placeholder, and
// plugging the real screen in is a one-line change in WorkspaceScreens.cpp.
#include <functional>

#include "model/VaultItem.hpp"

class QWidget;

namespace pelisk {

class SecuritySettingsSheetView;
class VaultSessionController;

namespace WorkspaceScreens {

using AutoTypeHandler = std::function<void(const pelisk::VaultItemSummary&, const pelisk::VaultItemSecret&)>;

// The item page; it reads the session's selection or new-item draft itself.
// The workspace keeps one for stored items and makes a fresh one per draft.
QWidget* makeItemDetailPage(pelisk::VaultSessionController& session, const AutoTypeHandler& onTriggerAutoType,
                            QWidget* parent);
QWidget* makeExpiryRadarDashboard(pelisk::VaultSessionController& session, QWidget* parent);
QWidget* makeDependencyGraphDashboard(pelisk::VaultSessionController& session, QWidget* parent);
QWidget* makeSecurityAuditDashboard(pelisk::VaultSessionController& session, QWidget* parent);
pelisk::SecuritySettingsSheetView* makeSecuritySettingsSheet(pelisk::VaultSessionController& session,
                                                             QWidget* parent);
QWidget* makeImportWizardSheet(pelisk::VaultSessionController& session, QWidget* parent);
}  // namespace WorkspaceScreens

}  // namespace pelisk
