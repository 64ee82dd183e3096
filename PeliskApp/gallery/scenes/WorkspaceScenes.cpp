// The unlocked workspace over a small sample vault (light key derivation, in
// a temporary folder): the list with a selection, and the no-match rescue
// view under a category.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "base/Translate.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/autotype/GhostAutoTypeController.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace {

using namespace pelisk;

// Owns the vault folder, the session and the view; the view goes first.
class WorkspaceSceneHost final : public QWidget {
public:
    explicit WorkspaceSceneHost(const PeliskGallery::Fixture& fixture) {
        settings_ = std::make_shared<InMemorySettingsStore>();
        const std::string language = fixture.language.toStdString();
        localizer_ = std::make_unique<PLXLocalizer>(settings_, PLXLocalizer::defaultStringsDirectory(),
                                                    std::vector<std::string>{language});
        PLXLocalizer* localizer = localizer_.get();
        setTranslateHook([localizer](std::string_view s) { return localizer->translate(s); });

        const std::filesystem::path file = std::filesystem::path(fixture.folder.toStdString()) / "Personal.pxvault";
        fill(file, fixture);
        session_.reset(PeliskGallery::openUnlockedSession(file, "gallery-mật-khẩu", nullptr, settings_, localizer));
        session_->setAppLanguage(*AppLanguage::fromRawValue(language));

        view_ = new VaultWorkspaceView(
            *session_, [](const VaultItemSummary&, const VaultItemSecret&) {}, [] {}, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
    }

    ~WorkspaceSceneHost() override {
        delete view_;
        session_.reset();
        setTranslateHook(nullptr);
    }

    VaultSessionController& session() { return *session_; }
    VaultWorkspaceView& view() { return *view_; }

private:
    static void fill(const std::filesystem::path& file, const PeliskGallery::Fixture& f) {
        auto store = PXVaultStore::createNewVault(file, "gallery-mật-khẩu", std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        const Date now = Date::fromSeconds(PeliskGallery::fixedNowSeconds);
        auto item = [&](const char* vi, const char* en, VaultItemCategory c, std::string subtitle) {
            VaultItemSummary s;
            s.id = Uuid::random();
            s.category = c;
            s.title = f.text(vi, en).toStdString();
            s.subtitle = std::move(subtitle);
            s.revision = 1;
            s.createdAt = now;
            s.updatedAt = now;
            return s;
        };
        VaultItemSecret secret;
        secret.password = "không-hiển-thị";
        auto github = item("GitHub", "GitHub", VaultItemCategory::login, "dev@pelisk.vn");
        github.primaryURL = "https://github.com/login";
        github.isFavorite = true;
        github.folder = f.text("Công việc", "Work").toStdString();
        auto vps = item("Máy chủ VPS Singapore", "Singapore VPS", VaultItemCategory::serverSSH, "root@203.0.113.7:22");
        auto wifi = item("Wi-Fi Nhà", "Home Wi-Fi", VaultItemCategory::wifi, "");
        auto db = item("Postgres Prod", "Postgres Prod", VaultItemCategory::database, "app@db.internal:5432");
        db.folder = github.folder;
        auto card = item("Thẻ Visa Vietcombank", "Vietcombank Visa", VaultItemCategory::bankCard, "•••• 4821");
        vps.requiresStepUpAuth = true;
        auto passport = item("Hộ chiếu", "Passport", VaultItemCategory::identityDoc, "C1234567");
        passport.expiresAt = Date::fromMilliseconds(now.millisecondsSince1970 + 5LL * 86'400'000);
        passport.renewalReminderDays = 30;
        auto note = item("Ghi chú khôi phục", "Recovery notes", VaultItemCategory::secureNote, "");
        auto facebook = item("Facebook", "Facebook", VaultItemCategory::socialMedia, "pelisk.user");
        facebook.primaryURL = "https://facebook.com";
        auto api = item("OpenAI API", "OpenAI API", VaultItemCategory::apiEnv, "OPENAI_API_KEY");
        api.primaryURL = "https://platform.openai.com";
        auto old = item("Tài khoản cũ", "Old account", VaultItemCategory::login, "old@pelisk.vn");
        // The items a scene opens carry their category's details.
        auto secretFor = [&](VaultItemCategory c) {
            VaultItemSecret out = secret;
            out.details = VaultCategoryDetails::empty(c);
            if (auto* login = out.details.as<LoginDetails>()) login->username = "dev@pelisk.vn";
            if (auto* bank = out.details.as<BankCardDetails>()) {
                bank->bankName = "Vietcombank";
                bank->cardholderName = "NGUYEN VAN AN";
                bank->cardNumber = "4111111111114821";
                bank->expiryMonthYear = "08/29";
                bank->cvv = "123";
                bank->atmPIN = "9876";
            }
            if (auto* keys = out.details.as<ApiEnvDetails>()) {
                keys->provider = "OpenAI";
                keys->environment = "prod";
                keys->publicKey = "org-Pelisk2026";
                keys->secretKey = "sk-proj-gallery-0000";
                keys->envVars = {{Uuid::random(), "OPENAI_API_KEY", "sk-proj-gallery-0000", true},
                                 {Uuid::random(), "OPENAI_BASE_URL", "https://api.openai.com/v1", false}};
            }
            return out;
        };
        for (const auto& s : {github, vps, wifi, db, card, passport, note, facebook, api, old})
            store->saveItem(s, secretFor(s.category));
        store->moveToTrash(old.id);
        store->lockVault();
    }

    std::shared_ptr<InMemorySettingsStore> settings_;
    std::unique_ptr<PLXLocalizer> localizer_;
    std::unique_ptr<VaultSessionController> session_;
    VaultWorkspaceView* view_ = nullptr;
};

}  // namespace

PELISK_GALLERY_SCENE(workspace, "workspace") {
    auto* host = new WorkspaceSceneHost(fixture);
    for (const auto& s : host->session().filteredSummaries()) {
        if (s.category == pelisk::VaultItemCategory::login) {
            host->session().selectItem(s.id);
            break;
        }
    }
    host->session().showToast(fixture.text("Đã thêm vào Yêu thích", "Added to Favorites").toStdString(), 60);
    host->view().refresh();
    return host;
}

// Auto-type cut short because another window took the focus.
PELISK_GALLERY_SCENE(workspaceAutoTypeStopped, "workspace-autotype-stopped") {
    auto* host = new WorkspaceSceneHost(fixture);
    host->session().showToast(pelisk::GhostAutoTypeController::focusLostNotice(), 60);
    host->view().refresh();
    return host;
}

PELISK_GALLERY_SCENE(workspaceRescue, "workspace-rescue") {
    auto* host = new WorkspaceSceneHost(fixture);
    host->session().setSelectedFilter(pelisk::SidebarFilter::category(pelisk::VaultItemCategory::wifi));
    host->session().setSearchQuery("github");
    host->view().refresh();
    return host;
}

namespace {

// The workspace with one item of `category` open on its page, or with a new
// item of it in the editor.
QWidget* workspaceWith(const PeliskGallery::Fixture& fixture, pelisk::VaultItemCategory category, bool editing) {
    auto* host = new WorkspaceSceneHost(fixture);
    for (const auto& s : host->session().filteredSummaries()) {
        if (s.category == category) {
            host->session().selectItem(s.id);
            break;
        }
    }
    if (editing) host->session().beginNewItemDraft(category);
    host->view().refresh();
    return host;
}

}  // namespace

PELISK_GALLERY_SCENE(workspaceLogin, "workspace-item-login") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::login, false);
}

PELISK_GALLERY_SCENE(workspaceBankCard, "workspace-item-bank-card") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::bankCard, false);
}

PELISK_GALLERY_SCENE(workspaceApi, "workspace-item-api") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::apiEnv, false);
}

PELISK_GALLERY_SCENE(workspaceCreate, "workspace-editor-create") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::bankCard, true);
}

PELISK_GALLERY_SCENE(workspaceTrash, "workspace-trash") {
    auto* host = new WorkspaceSceneHost(fixture);
    host->session().setSelectedFilter(pelisk::SidebarFilter::trash());
    host->view().refresh();
    return host;
}
