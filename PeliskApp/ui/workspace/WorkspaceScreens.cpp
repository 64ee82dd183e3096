/*
 * Builds the pages, dashboards and sheets that the workspace shows, giving each what it needs from
 * the session. Every make function creates a new widget under the parent it is given and keeps no
 * record of it, so calling one twice gives two independent screens. The item page also gets a
 * callback that opens the hand-over dialog, which lives on its own until it is closed or the vault
 * locks. The session is held by reference in those callbacks and must outlive the widgets made
 * here.
 */
#include "ui/workspace/WorkspaceScreens.hpp"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/security/DependencyGraphDashboardView.hpp"
#include "ui/security/ExpiryRadarDashboardView.hpp"
#include "ui/security/OfflineHandoverSheetView.hpp"
#include "ui/security/SecurityAuditDashboardView.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"
#include "ui/workspace/VaultCopyTransfers.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace pelisk {

namespace WorkspaceScreens {
namespace {

// The hand-over sheet in a window-modal dialog of its own, shown without a
// nested loop; it closes when the vault locks.
void openHandoverSheet(pelisk::VaultSessionController& session, const pelisk::FullVaultItem& item,
                       QWidget* from) {
    // Parented to the top-level window rather than to the page, so the dialog blocks that whole
    // window and does not vanish if the page is replaced.
    auto* dialog = new QDialog(from->window());
    dialog->setObjectName(QStringLiteral("offlineHandoverDialog"));
    // A window takes the default locale, not its parent's: the program's language is set on it.
    dialog->setLocale(from->locale());
    // Nobody keeps the pointer; closing is what frees the dialog, together with the sheet and the
    // item given to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(WorkspaceText::text(QStringLiteral("Bàn giao .html"), from));
    // Shared so that the lambda below can be copied and still own the picker, which must live on
    // after this function has returned.
    std::shared_ptr<VaultFilePicker> picker = makeQtVaultFilePicker();
    auto* sheet = new pelisk::OfflineHandoverSheetView(
        SecurityCenterParts::of(session), {item},
        [picker](QWidget* parent, const QString& proposedName,
                 pelisk::OfflineHandoverSheetView::ChosenPath done) {
            picker->chooseFileToSave(parent, QString(), proposedName, std::move(done));
        },
        dialog);
    sheet->setOnClose([dialog] { dialog->close(); });
    // The signal comes for unlocking as well as locking, hence the check. With the dialog as
    // context, the connection ends when the dialog is deleted, so the lambda never sees a dead
    // pointer.
    QObject::connect(&session.unlock(), &pelisk::UnlockService::isUnlockedChanged, dialog,
                     [dialog, &session] {
                         if (!session.unlock().isUnlocked()) dialog->close();
                     });
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to the sheet's size hint: it follows when the content grows or shrinks, and
    // the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(sheet);
    dialog->open();
}

}  // namespace

QWidget* makeItemDetailPage(pelisk::VaultSessionController& session, const AutoTypeHandler& onTriggerAutoType,
                            QWidget* parent) {
    auto* page = new pelisk::ItemDetailAndEditorView(ItemDetailAndEditorView::Parts::of(session), parent);
    page->setOnTriggerAutoType(onTriggerAutoType);
    page->setOpenHandoverSheet([&session](const pelisk::FullVaultItem& item, QWidget* from) {
        openHandoverSheet(session, item, from);
    });
    return page;
}

QWidget* makeExpiryRadarDashboard(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::ExpiryRadarDashboardView(SecurityCenterParts::of(session), parent);
}

QWidget* makeDependencyGraphDashboard(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::DependencyGraphDashboardView(SecurityCenterParts::of(session), parent);
}

QWidget* makeSecurityAuditDashboard(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::SecurityAuditDashboardView(SecurityCenterParts::of(session), parent);
}

// Returns the concrete type, unlike the other functions here, so the caller can reach the sheet's
// own methods without a cast.
pelisk::SecuritySettingsSheetView* makeSecuritySettingsSheet(pelisk::VaultSessionController& session,
                                                             QWidget* parent) {
    return new pelisk::SecuritySettingsSheetView(pelisk::SettingsSheetParts::of(session), nullptr, parent);
}

// Each wizard owns a coordinator of its own, so no import state is carried from one opening of the
// sheet to the next.
QWidget* makeImportWizardSheet(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::ApplePasswordsImportWizardSheet(std::make_unique<AutoImportCoordinator>(session),
                                                       parent);
}

}  // namespace WorkspaceScreens

}  // namespace pelisk
