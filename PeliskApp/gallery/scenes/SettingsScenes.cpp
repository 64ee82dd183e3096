// The security settings sheet on both tabs, with its error, success and busy
// states, each over a small vault of its own in a temporary folder.
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "print/QRCodeAndPDFRenderer.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/SpinUntil.hpp"
#include "ui/FileChooser.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/settings/SecuritySettingsSheetView.hpp"

namespace {

using namespace pelisk;

// Each settings vault in these scenes is written with this password. The decoy scenes type it
// again where the current password has to be right, so both uses must stay on this one constant.
constexpr const char* scenePassword = "gallery-pass";

// Plain pointers into one scene, handed back so that a scene can go on driving the sheet before it
// gives the frame to the gallery. The struct deletes nothing.
struct SettingsScene {
    QWidget* frame;
    VaultSessionController* session;
    SecuritySettingsSheetView* sheet;
    // Open while the vault is unlocked. A scene closes it later to hold the next derivation.
    PeliskGallery::DerivationGate* gate;
};

// The sheet centred over the backdrop, as the workspace presents it.
SettingsScene settingsScene(const PeliskGallery::Fixture& f, SettingsSheetTab tab,
                            std::shared_ptr<TouchIDService> touchID = {}) {
    auto* frame = new LiquidAmbientBackdrop;
    auto* gate = new PeliskGallery::DerivationGate(frame);
    auto* folder = new QTemporaryDir;
    // QTemporaryDir is not a QObject and can't be a child of the frame, so its life is tied to the
    // frame's destroyed signal. That signal comes after ~QWidget has deleted the children, so the
    // folder is removed when nothing under the frame can still use the vault file.
    QObject::connect(frame, &QObject::destroyed, [folder] { delete folder; });
    const std::filesystem::path file =
        std::filesystem::path(folder->path().toStdString()) / "Personal.pxvault";
    {
        VaultItemSummary summary;
        summary.id = Uuid::random();
        summary.category = VaultItemCategory::login;
        summary.title = f.text("Ngân hàng", "Bank").toStdString();
        // A fixed moment, 9 October 2025 08:53:20 UTC, so the item carries the same date on each
        // run.
        summary.createdAt = Date::fromSeconds(1'760'000'000);
        summary.updatedAt = summary.createdAt;
        VaultItemSecret secret;
        secret.password = "Tr0ub4dor&3-horse";
        // The details must be of the same category as the summary above, here a login with empty
        // fields.
        secret.details = VaultCategoryDetails::empty(VaultItemCategory::login);
        // The vault has to be on disk before openUnlockedSession is given its path below.
        PeliskGallery::writeFixtureVault(file, scenePassword, {{summary, secret}});
    }
    // The gate goes in without being closed, so this unlock runs through. With no touchID argument
    // the service pointer is empty.
    auto* session = PeliskGallery::openUnlockedSession(file, scenePassword, frame, {}, nullptr, {},
                                                       std::move(touchID), gate);
    auto* sheet = new SecuritySettingsSheetView(SettingsSheetParts::of(*session));
    sheet->setActiveTab(tab);
    auto* layout = new QVBoxLayout(frame);
    layout->addStretch(1);
    // Adding the sheet to the frame's layout makes it a child of the frame, which then deletes it.
    // The equal stretches above and below centre it vertically, and AlignHCenter keeps it from
    // being stretched to the frame's width.
    layout->addWidget(sheet, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Filled by position: the order must follow the members of SettingsScene.
    return {frame, session, sheet, gate};
}

// The field must be the object name of a PeliskLabeledSecretField somewhere under the sheet. The
// search goes through all descendants, so the scene needs no path to it.
void type(SecuritySettingsSheetView* sheet, const char* field, const QString& text) {
    sheet->findChild<PeliskLabeledSecretField*>(QLatin1String(field))->setText(text);
}

// Once laid out, the tab scrolls the widget into view.
void scrollTo(SecuritySettingsSheetView* sheet, const char* tabName, const char* widgetName) {
    // The tab is named by its scroll area. The widget is passed on by name and not looked up here.
    PeliskGallery::keepScrolledTo(sheet->findChild<QScrollArea*>(QLatin1String(tabName)),
                                  QLatin1String(widgetName), 120);
}

// Presses save and waits for the derivation's answer.
void saveDecoyAndWait(SecuritySettingsSheetView* sheet) {
    bool finished = false;
    // Connected before the save starts, so an answer given during the call itself is caught too.
    QObject::connect(sheet, &SecuritySettingsSheetView::decoySaveFinished, sheet,
                     [&finished] { finished = true; });
    // The outcome of the wait is dropped: the scene goes on to return its frame with whatever
    // state the sheet has reached by then.
    sheet->saveDecoyPassword();
    (void)pelisk::testing::spinUntil([&finished] { return finished; }, 20'000);
}

}  // namespace

PELISK_GALLERY_SCENE(settingsSecurity, "settings-security") {
    return settingsScene(fixture, SettingsSheetTab::security).frame;
}

// Fingerprint unlock on for this vault.
PELISK_GALLERY_SCENE(settingsSecurityFingerprint, "settings-security-fingerprint") {
    // True means that a fingerprint is already enrolled, as with touchIDEnrolled in the unlock
    // scenes.
    return settingsScene(fixture, SettingsSheetTab::security,
                         std::make_shared<PeliskGallery::StandInTouchID>(true))
        .frame;
}

// No fingerprint service on the gallery's machine: the enrolment's error in red.
PELISK_GALLERY_SCENE(settingsSecurityError, "settings-security-error") {
    // The touchID argument is left out, so the toggle below meets a session that was given no
    // fingerprint service. That is what brings up the error.
    auto scene = settingsScene(fixture, SettingsSheetTab::security);
    scene.sheet->toggleTouchID();
    return scene.frame;
}

PELISK_GALLERY_SCENE(settingsDecoy, "settings-decoy") {
    return settingsScene(fixture, SettingsSheetTab::decoy).frame;
}

// The current password differs from scenePassword while the new one is the same as in
// settingsDecoySaved, so the current password alone accounts for the error.
PELISK_GALLERY_SCENE(settingsDecoyWrongPassword, "settings-decoy-error-wrong-password") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QStringLiteral("not-the-password"));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

// The current password is right here, so the save gets past the check that
// settingsDecoyWrongPassword fails. What remains wrong is that the decoy equals the real password.
PELISK_GALLERY_SCENE(settingsDecoySameAsReal, "settings-decoy-error-same-password") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QString::fromLatin1(scenePassword));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

// Right current password and a different new one: the one decoy scene whose save is both
// acceptable and waited for.
PELISK_GALLERY_SCENE(settingsDecoySaved, "settings-decoy-saved") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    saveDecoyAndWait(scene.sheet);
    return scene.frame;
}

// The derivation held until the frame is taken, so the sheet is still busy.
PELISK_GALLERY_SCENE(settingsDecoyBusy, "settings-decoy-busy") {
    auto scene = settingsScene(fixture, SettingsSheetTab::decoy);
    type(scene.sheet, "decoyCurrentPasswordField", QString::fromLatin1(scenePassword));
    type(scene.sheet, "decoyNewPasswordField", QStringLiteral("decoy-pass-2"));
    // The place of this call matters. Closed before settingsScene, the gate would hold the unlock
    // itself; closed after the save, the derivation might be over before the frame is taken.
    scene.gate->close();
    // Called directly and not through saveDecoyAndWait, which would sit waiting for an answer that
    // the closed gate holds back.
    scene.sheet->saveDecoyPassword();
    scrollTo(scene.sheet, "decoyTab", "decoyBusyLabel");
    return scene.frame;
}

namespace {

// The gallery's user passes every prompt and picks the scene's own folder.
class PassingStepUp final : public StepUpAuthenticator {
public:
    // A null error means success. The completion runs before this returns, so the guarded action
    // goes on without a prompt.
    void requireStepUpAuthentication(const std::string&, SessionCompletion done) override { done(nullptr); }
};

// Answers without a dialog, calling done before the method returns. Both file questions get
// nullopt, as if the user had cancelled; the folder question gets the fixed folder, and revealing
// files does nothing.
class FolderChooser final : public FileChooser {
public:
    explicit FolderChooser(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void chooseFileToOpen(QWidget*, const QString&, Done done, const QStringList& = {}) override {
        done(std::nullopt);
    }
    void chooseFileToSave(QWidget*, const QString&, const QString&, Done done) override {
        done(std::nullopt);
    }
    void chooseFolder(QWidget*, const QString&, Done done) override { done(folder_); }
    void revealFiles(const std::vector<std::filesystem::path>&) override {}

private:
    std::filesystem::path folder_;
};

}  // namespace

// The security tab after the three sheets were written, scrolled to their box.
PELISK_GALLERY_SCENE(settingsRecoveryExport, "settings-recovery-export") {
    // Put together by hand because the session needs a step-up authenticator and the sheet a file
    // chooser, and settingsScene has no parameter for either.
    auto* frame = new LiquidAmbientBackdrop;
    auto* folder = new QTemporaryDir;
    QObject::connect(frame, &QObject::destroyed, [folder] { delete folder; });
    const std::filesystem::path root(folder->path().toStdString());
    const auto file = root / "Personal.pxvault";
    PeliskGallery::writeFixtureVault(file, scenePassword);
    auto settings = std::make_shared<InMemorySettingsStore>();
    // unlockWithPassword below is given no path, so the vault to open has to be in the settings
    // first.
    settings->setString(SettingsKeys::activeVaultPath, file.string());
    VaultSessionServices services;
    services.settings = settings;
    services.stepUp = std::make_shared<PassingStepUp>();
    services.newVaultParams = Argon2idParams::interactiveTest();
    // An empty hook, so that the session leaves the gallery's own process as it is.
    services.hardenProcess = [] {};
    auto* session = new VaultSessionController(std::move(services), frame);
    bool unlocked = false;
    // The flag says that the unlock was answered, not that it succeeded: the exception pointer is
    // ignored.
    session->unlock().unlockWithPassword(scenePassword, std::nullopt,
                                         [&unlocked](std::exception_ptr) { unlocked = true; });
    (void)pelisk::testing::spinUntil([&unlocked] { return unlocked; }, 20'000);

    auto* sheet = new SecuritySettingsSheetView(SettingsSheetParts::of(*session),
                                                std::make_shared<FolderChooser>(root / "PhieuCuuHo"));
    auto* layout = new QVBoxLayout(frame);
    layout->addStretch(1);
    layout->addWidget(sheet, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The sheets are written on the session's worker: the scene shows them written.
    bool written = false;
    const auto finished = QObject::connect(sheet, &SecuritySettingsSheetView::recoveryExportFinished, sheet,
                                           [&written] { written = true; });
    // The chooser and the step-up both answer at once, so the export needs no input. What is left
    // to wait for is the writing on the worker.
    sheet->exportRecoverySheets();
    (void)pelisk::testing::spinUntil([&written] { return written; }, 20'000);
    // The lambda holds a reference to the local flag, while the sheet lives on after this
    // function. Without the disconnect, a later export would write to a variable that is gone.
    QObject::disconnect(finished);
    scrollTo(sheet, "securityTab", "recoveryExportButton");
    return frame;
}

// One printed sheet as the renderer draws it, scaled to the window's height.
PELISK_GALLERY_SCENE(recoverySheetPage, "recovery-sheet-page") {
    RecoverySheetCode code;
    // These three numbers repeat what the code's own prefix says: 2OF3T2 is sheet 2 of 3 with a
    // threshold of 2. Change them together.
    code.index = 2;
    code.threshold = 2;
    code.total = 3;
    code.code =
        "PLX1-2OF3T2-F24D-8AB8-FF1D-3E37-2586-8B6F-C513-59C4-F5DF-52EE-9196-32E3-CB56-92F2-BB1C-D38C-"
        "244247BE";
    // The date is fixed, so the printed page doesn't change with the day the gallery runs.
    const QImage page = QRCodeAndPDFRenderer::recoverySheetImage(
        code, "Personal.pxvault", QDateTime(QDate(2026, 12, 27), QTime(9, 30)), 200);
    auto* frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, QColor(0x55, 0x5B, 0x66));
    frame->setPalette(pal);
    auto* label = new QLabel(frame);
    label->setObjectName(QStringLiteral("recoverySheetPage"));
    // The 24 is the layout's top and bottom margin of 12 each. A window 800 high gives a page 776
    // high; change the margins and this number together.
    const int height = fixture.size.height() - 24;
    label->setPixmap(QPixmap::fromImage(page.scaledToHeight(height, Qt::SmoothTransformation)));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return frame;
}
