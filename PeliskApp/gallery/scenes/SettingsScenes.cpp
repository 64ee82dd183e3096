// The security settings sheet on both tabs, with its error, success and busy
// states, each over a small vault of its own in a temporary folder.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "session/VaultSessionController.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"

namespace {

using namespace pelisk;

constexpr const char* scenePassword = "gallery-pass";

struct SettingsScene {
    QWidget* frame;
    VaultSessionController* session;
    SecuritySettingsSheetView* sheet;
};

// The sheet centred over the backdrop, as the workspace presents it.
SettingsScene settingsScene(const PeliskGallery::Fixture& f, SettingsSheetTab tab,
                            const Argon2idParams& params = Argon2idParams::interactiveTest()) {
    auto* frame = new LiquidAmbientBackdrop;
    auto* folder = new QTemporaryDir;
    QObject::connect(frame, &QObject::destroyed, [folder] { delete folder; });
    const std::filesystem::path file = std::filesystem::path(folder->path().toStdString()) / "Personal.pxvault";
    {
        auto store = PXVaultStore::createNewVault(file, scenePassword, std::nullopt, std::nullopt, params);
        VaultItemSummary summary;
        summary.id = Uuid::random();
        summary.category = VaultItemCategory::login;
        summary.title = f.text("Ngân hàng", "Bank").toStdString();
        summary.createdAt = Date::fromSeconds(1'760'000'000);
        summary.updatedAt = summary.createdAt;
        VaultItemSecret secret;
        secret.password = "Tr0ub4dor&3-horse";
        secret.details = VaultCategoryDetails::empty(VaultItemCategory::login);
        store->saveItem(summary, secret);
    }
    auto* session = PeliskGallery::openUnlockedSession(file, scenePassword, frame);
    session->openSettings(tab);
    auto* sheet = new SecuritySettingsSheetView(*session);
    auto* layout = new QVBoxLayout(frame);
    layout->addStretch(1);
    layout->addWidget(sheet, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return {frame, session, sheet};
}

void type(SecuritySettingsSheetView* sheet, const char* field, const QString& text) {
    sheet->findChild<PeliskLabeledSecretField*>(QLatin1String(field))->setText(text);
}

// Presses save and waits for the derivation's answer.
void saveDecoyAndWait(SecuritySettingsSheetView* sheet) {
    bool finished = false;
    QObject::connect(sheet, &SecuritySettingsSheetView::decoySaveFinished, sheet, [&finished] { finished = true; });
    sheet->saveDecoyPassword();
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

PELISK_GALLERY_SCENE(settingsSecurity, "settings-security") {
    return settingsScene(fixture, SettingsSheetTab::security).frame;
}

// No fingerprint service on the gallery's machine: the enrolment's error in red.
PELISK_GALLERY_SCENE(settingsSecurityError, "settings-security-error") {
    auto scene = settingsScene(fixture, SettingsSheetTab::security);
    scene.sheet->toggleTouchID();
    return scene.frame;
}

PELISK_GALLERY_SCENE(settingsDecoy, "settings-decoy") { return settingsScene(fixture, SettingsSheetTab::decoy).frame; }

PELISK_GALLERY_SCENE(settingsDecoyWrongPassword, "settings-decoy-error-wrong-password") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QStringLiteral("not-the-password"));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

PELISK_GALLERY_SCENE(settingsDecoySameAsReal, "settings-decoy-error-same-password") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QString::fromLatin1(scenePassword));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

PELISK_GALLERY_SCENE(settingsDecoySaved, "settings-decoy-saved") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

// A costly derivation, so the sheet is still busy when the frame is taken.
PELISK_GALLERY_SCENE(settingsDecoyBusy, "settings-decoy-busy") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy, Argon2idParams{16, 65536, 1});
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    scene.sheet->saveDecoyPassword();
    auto* tab = scene.sheet->findChild<QScrollArea*>(QStringLiteral("decoyTab"));
    tab->ensureWidgetVisible(scene.sheet->findChild<QWidget*>(QStringLiteral("decoyBusyLabel")), 20, 60);
    return scene.frame;
}
