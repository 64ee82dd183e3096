// The locked window in its three modes, over a session of its own on a
// vault in a temporary folder (light key derivation, a stand-in fingerprint
// reader), in the fixture's language.
#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "crypto/Argon2idParams.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/unlock/UnlockAndSetupView.hpp"

using namespace pelisk;

namespace {

// Some scenes fill this by position: {true, true} means an existing vault and an enrolled
// fingerprint, so new members belong at the end. With vaultMissing set, vaultExists makes no
// difference. Both false means a first start.
struct SceneSetup {
    bool vaultExists = true;
    bool touchIDEnrolled = false;
    // The remembered vault's file is gone (a removed stick).
    bool vaultMissing = false;
    // The unlock or creation held on the worker until the frame is taken.
    bool heldDerivation = false;
};

// Owns the folder, the localizer and the session the screen shows.
class UnlockSceneHost : public QWidget {
public:
    UnlockSceneHost(const PeliskGallery::Fixture& fixture, const SceneSetup& setup) {
        const auto home =
            std::filesystem::path(fixture.folder.toStdString()) / "an" / ".local" / "share" / "Pelisk";
        std::filesystem::create_directories(home);
        const auto vault = home / "Personal.pxvault";
        // A missing vault is also created first and then deleted, so it differs from an existing
        // one just by the removal below. The returned store is dropped at the end of the
        // statement. No scene types this password.
        if (setup.vaultExists || setup.vaultMissing)
            pelisk::PXVaultStore::createNewVault(vault, "gallery-only", std::nullopt, std::nullopt,
                                                 pelisk::Argon2idParams::interactiveTest());
        if (setup.vaultMissing) std::filesystem::remove(vault);
        // A first start remembers no vault: the default place is under the data folder.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // Asked separately because qgetenv gives an empty array both for an unset variable and for
        // one set to nothing, and the two are put back in different ways.
        const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const bool firstStart = !setup.vaultExists && !setup.vaultMissing;
        if (firstStart) {
            // parent_path drops the last part: an/.local/share/Pelisk becomes an/.local/share, the
            // level that XDG_DATA_HOME stands for.
            qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.parent_path().string()));
        } else {
            // Written for a missing vault too. A remembered path with no file behind it is what
            // sets that case apart from a first start.
            settings_->setString(pelisk::SettingsKeys::activeVaultPath, vault.string());
        }
        localizer_ =
            std::make_unique<pelisk::PLXLocalizer>(settings_, pelisk::PLXLocalizer::defaultStringsDirectory(),
                                                   std::vector<std::string>{fixture.language.toStdString()});
        pelisk::VaultSessionServices services;
        services.settings = settings_;
        services.localizer = localizer_.get();
        services.touchID = std::make_shared<PeliskGallery::StandInTouchID>(setup.touchIDEnrolled);
        services.newVaultParams = pelisk::Argon2idParams::interactiveTest();
        services.beforeDerivation = gate_.waiter();
        // Closed before the session exists, so the first derivation a scene starts is already
        // held.
        if (setup.heldDerivation) gate_.close();
        services.hardenProcess = [] {};
        services.clock = std::make_shared<PeliskGallery::GalleryClock>();
        // On a first start the session must be built while XDG_DATA_HOME still points into the
        // fixture's folder.
        session_ = std::make_unique<pelisk::VaultSessionController>(std::move(services));
        // The environment belongs to the whole process, so the old value goes back at once. Code
        // that reads the variable later than this sees the user's own data folder again.
        if (firstStart && hadDataHome) qputenv("XDG_DATA_HOME", dataHome);
        if (firstStart && !hadDataHome) qunsetenv("XDG_DATA_HOME");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new UnlockAndSetupView(UnlockAndSetupView::Parts::of(*session_), this);
        layout->addWidget(view_);
    }
    // The order matters. Opening the gate first lets a held worker finish before its session goes.
    // The view uses parts of the session, so it is deleted by hand here: left to ~QWidget, it
    // would go after the members.
    ~UnlockSceneHost() override {
        gate_.open();
        delete view_;
        session_.reset();
    }

    pelisk::VaultSessionController& session() { return *session_; }
    // The name belongs to the labelled field, and the text goes into the line edit called input
    // inside it. If either is not found, nothing happens, so a misspelt name shows up only in the
    // picture.
    void type(const char* field, const QString& text) {
        if (auto* f = view_->findChild<QWidget*>(QString::fromLatin1(field)))
            if (auto* in = f->findChild<QLineEdit*>(QStringLiteral("input"))) in->setText(text);
    }
    void click(const char* button) {
        // QAbstractButton::click does nothing on a disabled button, so fields that enable it must
        // be filled first.
        if (auto* b = view_->findChild<QAbstractButton*>(QString::fromLatin1(button))) b->click();
    }
    // Scrolls the screen to the control once the window has its size.
    void scrollTo(const char* name) {
        PeliskGallery::keepScrolledTo(view_->findChild<QScrollArea*>(QStringLiteral("unlockScroll")),
                                      QString::fromLatin1(name), 40);
    }

private:
    // Members are destroyed in reverse order, so the gate outlives the session that holds its
    // waiter, and the localizer outlives the session that holds a plain pointer to it.
    PeliskGallery::DerivationGate gate_;
    std::shared_ptr<pelisk::InMemorySettingsStore> settings_ =
        std::make_shared<pelisk::InMemorySettingsStore>();
    std::unique_ptr<pelisk::PLXLocalizer> localizer_;
    std::unique_ptr<pelisk::VaultSessionController> session_;
    UnlockAndSetupView* view_ = nullptr;
};

}  // namespace

PELISK_GALLERY_SCENE(unlockScreen, "unlock-screen") {
    // The password is typed but the unlock button is not pressed, so the screen stays locked under
    // its banner.
    auto* host = new UnlockSceneHost(fixture, {true, true});
    host->type("unlockPasswordField", QStringLiteral("ngựa-đúng-pin"));
    host->session().notices().setStatusBannerMessage(std::string("Đã tự khóa sau 3 phút không thao tác."));
    return host;
}

PELISK_GALLERY_SCENE(createVaultScreen, "unlock-create-vault") {
    // A first start opens on the create form without a click on a mode tab. The advanced options
    // are opened before the decoy toggle that belongs to them, and nothing is created.
    auto* host = new UnlockSceneHost(fixture, {false, false});
    host->type("masterPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->type("confirmPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->click("advancedOptionsButton");
    host->click("decoyToggle");
    return host;
}

PELISK_GALLERY_SCENE(vaultMissingScreen, "unlock-vault-missing") {
    SceneSetup setup;
    setup.vaultMissing = true;
    return new UnlockSceneHost(fixture, setup);
}

PELISK_GALLERY_SCENE(recoveryScreen, "unlock-recovery") {
    auto* host = new UnlockSceneHost(fixture, {true, false});
    // The mode comes first, then its fields. The same token goes into both, share 1 of 3 where the
    // threshold is 2, so the button is pressed with one distinct share.
    host->click("modeTab_shamirRecover");
    host->type("shareToken1Field", QStringLiteral("PLX1-1OF3T2-89AB-41C2-77D0-5E1F"));
    host->type("shareToken2Field", QStringLiteral("PLX1-1OF3T2-89AB-41C2-77D0-5E1F"));
    host->type("recoveryPasswordField", QStringLiteral("mật-khẩu-mới-1"));
    host->click("recoverButton");
    return host;
}

// Creating a vault where a file already is: the question before it is replaced.
PELISK_GALLERY_SCENE(replaceVaultScreen, "unlock-replace-vault") {
    // The existing vault is what raises the question. The screen starts in unlock mode because of
    // it, hence the click on the create tab. The two passwords match, so the confirmation doesn't
    // stop the click.
    auto* host = new UnlockSceneHost(fixture, {true, false});
    host->click("modeTab_createNew");
    host->type("masterPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->type("confirmPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->click("createVaultButton");
    host->scrollTo("replaceConfirmation");
    return host;
}

// The unlock button's title while the key is derived.
PELISK_GALLERY_SCENE(unlockBusyScreen, "unlock-busy") {
    SceneSetup setup;
    setup.heldDerivation = true;
    // The typed password isn't the one the vault was made with, but the held derivation keeps it
    // from being judged while the frame is taken.
    auto* host = new UnlockSceneHost(fixture, setup);
    host->type("unlockPasswordField", QStringLiteral("ngựa-đúng-pin"));
    host->click("unlockButton");
    return host;
}

// The create button's title while the new vault's key is made.
PELISK_GALLERY_SCENE(createVaultBusyScreen, "unlock-create-vault-busy") {
    SceneSetup setup;
    // With no file in place, no question about replacing it comes between the click and the held
    // derivation.
    setup.vaultExists = false;
    setup.heldDerivation = true;
    auto* host = new UnlockSceneHost(fixture, setup);
    host->type("masterPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->type("confirmPasswordField", QStringLiteral("Sông-Hồng-chảy-2026!"));
    host->click("createVaultButton");
    host->scrollTo("createVaultButton");
    return host;
}
