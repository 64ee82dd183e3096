#include "ui/workspace/WorkspaceScreens.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/PeliskFonts.hpp"
#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/import/ApplePasswordsImportWizardSheet.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"
#include "ui/workspace/WorkspaceText.hpp"

namespace WorkspaceScreens {
namespace {

// Stands in for a screen that is not built yet.
QWidget* placeholder(const char* objectName, const char* symbol, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromUtf8(objectName));
    w->setProperty("isPlaceholder", true);
    auto* layout = new QVBoxLayout(w);
    layout->addStretch(1);
    layout->addWidget(
        new PeliskSymbolView(QString::fromUtf8(symbol), 36, PeliskTheme::rgb(0.55, 0.55, 0.58), w), 0,
        Qt::AlignHCenter);
    auto* label = new QLabel(
        WorkspaceText::text(QStringLiteral("Màn hình này sẽ có trong bản cập nhật sau."), parent), w);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return w;
}

}  // namespace

QWidget* makeItemDetailPage(pelisk::VaultSessionController& session, const AutoTypeHandler& onTriggerAutoType,
                            QWidget* parent) {
    auto* page = new pelisk::ItemDetailAndEditorView(session, parent);
    page->setOnTriggerAutoType(onTriggerAutoType);
    return page;
}

QWidget* makeExpiryRadarDashboard(pelisk::VaultSessionController&, QWidget* parent) {
    return placeholder("expiryRadarDashboard", "dot.radiowaves.left.and.right", parent);
}

QWidget* makeDependencyGraphDashboard(pelisk::VaultSessionController&, QWidget* parent) {
    return placeholder("dependencyGraphDashboard", "point.3.connected.trianglepath.dotted", parent);
}

QWidget* makeSecurityAuditDashboard(pelisk::VaultSessionController&, QWidget* parent) {
    return placeholder("securityAuditDashboard", "checkmark.shield.fill", parent);
}

QWidget* makeSecuritySettingsSheet(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::SecuritySettingsSheetView(session, nullptr, parent);
}

QWidget* makeImportWizardSheet(pelisk::VaultSessionController& session, QWidget* parent) {
    return new pelisk::ApplePasswordsImportWizardSheet(session, {}, parent);
}

}  // namespace WorkspaceScreens
