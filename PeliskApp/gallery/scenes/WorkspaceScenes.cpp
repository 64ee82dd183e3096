// The unlocked workspace over a small sample vault (light key derivation, in
// a temporary folder): the list with a selection, and the no-match rescue
// view under a category.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "base/MessageTemplate.hpp"
#include "base/Translate.hpp"
#include "coordinators/autotype/GhostAutoTypeController.hpp"
#include "gallery/GalleryOverlay.hpp"
#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "platform/clipboard/ClipboardBackend.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/clock/ContinuousTimer.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/workspace/ConflictCopyMergeSheet.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace {

using namespace pelisk;

// Owns the vault folder, the session and the view; the view goes first.
class WorkspaceSceneHost final : public QWidget {
public:
    explicit WorkspaceSceneHost(const PeliskGallery::Fixture& fixture) {
        // Shared by the localizer and the session, so both see the same settings.
        settings_ = std::make_shared<InMemorySettingsStore>();
        const std::string language = fixture.language.toStdString();
        localizer_ = std::make_unique<PLXLocalizer>(settings_, PLXLocalizer::defaultStringsDirectory(),
                                                    std::vector<std::string>{language});
        PLXLocalizer* localizer = localizer_.get();
        // The hook holds a plain pointer to the localizer and isn't tied to this object, so the
        // destructor has to clear it. It is set before the view is built, so text translated
        // during construction is already in the scene's language.
        setTranslateHook([localizer](std::string_view s) { return localizer->translate(s); });

        const std::filesystem::path file =
            std::filesystem::path(fixture.folder.toStdString()) / "Personal.pxvault";
        // Fills the vault and locks it again before the session opens the same file with the same
        // password.
        fill(file, fixture);
        // The null parent leaves the unique_ptr as sole owner. With a Qt parent as well, the
        // session would be deleted twice.
        session_.reset(
            PeliskGallery::openUnlockedSession(file, "gallery-mật-khẩu", nullptr, settings_, localizer));
        // The result is dereferenced directly, so the fixture's language must be a raw value that
        // AppLanguage knows.
        session_->preferences().setAppLanguage(*AppLanguage::fromRawValue(language));

        // The two callbacks are empty: actions of the view that call them have no effect in the
        // gallery.
        view_ = new VaultWorkspaceView(
            *session_, [](const VaultItemSummary&, const VaultItemSecret&) {}, [] {}, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
    }

    // The view uses the session, and both may still translate text while they go, so the hook is
    // cleared last. The localizer behind it is a member and is destroyed after this body has run.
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
        // Set before the first save, so what the store stamps follows the gallery's fixed time and
        // not the day of the run.
        PeliskGallery::stepStoreClock(*store, Date::fromSeconds(PeliskGallery::fixedNowSeconds));
        const Date now = Date::fromSeconds(PeliskGallery::fixedNowSeconds);
        // Each item a second newer than the one before, so the list's order
        // by date never rests on the random ids.
        std::int64_t made = 0;
        // The n-th call is dated 60 - n seconds before the fixed now: GitHub, the first, 59
        // seconds before, and the old account, the tenth, 50 seconds before. The order of the
        // calls below is therefore the order by date, and up to 59 items stay in the past.
        auto item = [&](const char* vi, const char* en, VaultItemCategory c, std::string subtitle) {
            VaultItemSummary s;
            s.id = Uuid::random();
            s.category = c;
            s.title = f.text(vi, en).toStdString();
            s.subtitle = std::move(subtitle);
            s.revision = 1;
            s.createdAt = Date::fromMilliseconds(now.millisecondsSince1970 - 60'000 + 1'000 * ++made);
            s.updatedAt = s.createdAt;
            return s;
        };
        VaultItemSecret secret;
        secret.password = "không-hiển-thị";
        auto github = item("GitHub", "GitHub", VaultItemCategory::login, "dev@pelisk.vn");
        github.primaryURL = "https://github.com/login";
        github.isFavorite = true;
        github.folder = f.text("Công việc", "Work").toStdString();
        auto vps = item("Máy chủ VPS Singapore", "Singapore VPS", VaultItemCategory::serverSSH,
                        "root@203.0.113.7:22");
        auto wifi = item("Wi-Fi Nhà", "Home Wi-Fi", VaultItemCategory::wifi, "");
        auto db = item("Postgres Prod", "Postgres Prod", VaultItemCategory::database, "app@db.internal:5432");
        // Puts the database in the same folder as GitHub, so that folder holds two items.
        db.folder = github.folder;
        auto card =
            item("Thẻ Visa Vietcombank", "Vietcombank Visa", VaultItemCategory::bankCard, "•••• 4821");
        vps.requiresStepUpAuth = true;
        auto passport = item("Hộ chiếu", "Passport", VaultItemCategory::identityDoc, "C1234567");
        // Five days after the fixed now. With a reminder period of 30 days the passport is inside
        // its reminder window.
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
            // Starts from a copy of the common secret, so the password is the same in all items.
            // The as<> calls give null for details of another kind, so each block below fills its
            // own category alone; Wi-Fi, for one, keeps empty details.
            VaultItemSecret out = secret;
            out.details = VaultCategoryDetails::empty(c);
            if (auto* login = out.details.as<LoginDetails>()) login->username = "dev@pelisk.vn";
            if (auto* bank = out.details.as<BankCardDetails>()) {
                bank->bankName = "Vietcombank";
                bank->cardholderName = "NGUYEN VAN AN";
                // Ends in 4821 like the card's subtitle above, so the list and the opened page
                // agree.
                bank->cardNumber = "4111111111114821";
                bank->expiryMonthYear = "08/29";
                bank->cvv = "123";
                bank->atmPIN = "9876";
            }
            if (auto* keys = out.details.as<ApiEnvDetails>()) {
                keys->provider = "OpenAI";
                keys->environment = "prod";
                keys->publicKey = "org-Pelisk2026";
                // The same text as the OPENAI_API_KEY entry below; keep the two equal.
                keys->secretKey = "sk-proj-gallery-0000";
                keys->envVars = {{Uuid::random(), "OPENAI_API_KEY", "sk-proj-gallery-0000", true},
                                 {Uuid::random(), "OPENAI_BASE_URL", "https://api.openai.com/v1", false}};
            }
            return out;
        };
        // The braces copy the summaries, so changes to them have to be made above this line.
        for (const auto& s : {github, vps, wifi, db, card, passport, note, facebook, api, old})
            store->saveItem(s, secretFor(s.category));
        // Must follow the save, since it names the item by an id the store has to know. Nine items
        // stay in the list and one is in the trash.
        store->moveToTrash(old.id);
        store->lockVault();
    }

    // The order of these members matters: destruction runs backwards, so the localizer outlives
    // the session, which was given a plain pointer to it.
    std::shared_ptr<InMemorySettingsStore> settings_;
    std::unique_ptr<PLXLocalizer> localizer_;
    std::unique_ptr<VaultSessionController> session_;
    VaultWorkspaceView* view_ = nullptr;
};

}  // namespace

PELISK_GALLERY_SCENE(workspace, "workspace") {
    auto* host = new WorkspaceSceneHost(fixture);
    for (const auto& s : host->session().navigation().filteredSummaries()) {
        if (s.category == pelisk::VaultItemCategory::login) {
            // Selects the first login in the list's order. The other login that fill makes is in
            // the trash, which leaves GitHub.
            host->session().items().selectItem(s.id);
            break;
        }
    }
    host->session().notices().showToast(
        fixture.text("Đã thêm vào Yêu thích", "Added to Favorites").toStdString(), 60);
    // Comes after the changes made through the session, so the view shows the selection and the
    // toast when the frame is taken.
    host->view().refresh();
    return host;
}

// Auto-type cut short because another window took the focus.
PELISK_GALLERY_SCENE(workspaceAutoTypeStopped, "workspace-autotype-stopped") {
    auto* host = new WorkspaceSceneHost(fixture);
    // No auto-type runs here. The text is taken from the controller itself, so the picture follows
    // any change to its wording.
    host->session().notices().showToast(pelisk::GhostAutoTypeController::focusLostNotice(), 60);
    host->view().refresh();
    return host;
}

PELISK_GALLERY_SCENE(workspaceRescue, "workspace-rescue") {
    auto* host = new WorkspaceSceneHost(fixture);
    // The one Wi-Fi item doesn't match the query, while the GitHub login outside this category
    // does. Both halves are needed: with the query alone GitHub would be listed, and with the
    // filter alone the Wi-Fi item would be.
    host->session().navigation().setSelectedFilter(
        pelisk::SidebarFilter::category(pelisk::VaultItemCategory::wifi));
    host->session().navigation().setSearchQuery("github");
    host->view().refresh();
    return host;
}

namespace {

// The workspace with one item of `category` open on its page, or with a new
// item of it in the editor.
QWidget* workspaceWith(const PeliskGallery::Fixture& fixture, pelisk::VaultItemCategory category,
                       bool editing) {
    // The widget returned is a WorkspaceSceneHost in each case, which callers rely on when they
    // cast it back. If no listed item has the category, nothing is selected.
    auto* host = new WorkspaceSceneHost(fixture);
    for (const auto& s : host->session().navigation().filteredSummaries()) {
        if (s.category == category) {
            host->session().items().selectItem(s.id);
            break;
        }
    }
    // Begun after the selection, so it is the draft that ends up on screen.
    if (editing) host->session().items().beginNewItemDraft(category);
    host->view().refresh();
    return host;
}

}  // namespace

PELISK_GALLERY_SCENE(workspaceLogin, "workspace-item-login") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::login, false);
}

PELISK_GALLERY_SCENE(workspaceBankCard, "workspace-item-bank-card") {
    // fill makes one bank card, and secretFor gives it number, expiry and the other fields that
    // the page shows.
    return workspaceWith(fixture, pelisk::VaultItemCategory::bankCard, false);
}

PELISK_GALLERY_SCENE(workspaceApi, "workspace-item-api") {
    return workspaceWith(fixture, pelisk::VaultItemCategory::apiEnv, false);
}

PELISK_GALLERY_SCENE(workspaceCreate, "workspace-editor-create") {
    // An empty new card in the editor: the saved Visa card is selected on the way but isn't what
    // is edited.
    return workspaceWith(fixture, pelisk::VaultItemCategory::bankCard, true);
}

PELISK_GALLERY_SCENE(workspaceTrash, "workspace-trash") {
    auto* host = new WorkspaceSceneHost(fixture);
    // Holds one entry, the old account that fill moved there after saving it.
    host->session().navigation().setSelectedFilter(pelisk::SidebarFilter::trash());
    host->view().refresh();
    return host;
}

// The trash with the question before it is emptied for good.
// A category with no item: the empty state with its create button and import link.
PELISK_GALLERY_SCENE(workspaceEmptyCategory, "workspace-empty-category") {
    auto* host = new WorkspaceSceneHost(fixture);
    // Depends on fill making no hosting item. Adding one there would turn this into an ordinary
    // list.
    host->session().navigation().setSelectedFilter(
        pelisk::SidebarFilter::category(pelisk::VaultItemCategory::hosting));
    host->view().refresh();
    return host;
}

PELISK_GALLERY_SCENE(workspaceEmptyTrash, "workspace-empty-trash") {
    auto* host = new WorkspaceSceneHost(fixture);
    host->session().navigation().setSelectedFilter(pelisk::SidebarFilter::trash());
    host->view().refresh();
    // The trash is shown first and the question raised on top. overlayDialog takes the dialog by
    // its object name, so it comes after the call that brings the dialog up.
    host->view().setConfirmEmptyTrash(true);
    PeliskGallery::overlayDialog(host, QStringLiteral("emptyTrashDialog"));
    return host;
}

// The security alert over an open item: the vault file was replaced behind
// the program's back and the open version kept as a conflict copy.
PELISK_GALLERY_SCENE(workspaceSecurityAlert, "workspace-security-alert") {
    auto* host = workspaceWith(fixture, pelisk::VaultItemCategory::login, false);
    // The cast holds because workspaceWith creates no other type. The file name in the braces
    // below takes the place of %1 in the message.
    auto& session = static_cast<WorkspaceSceneHost*>(host)->session();
    // Worded as the session words it, in the scene's language.
    session.notices().setErrorAlertMessage(pelisk::fillMessage(
        "Tệp kho vừa bị một tệp khác thay thế (có thể do công cụ đồng bộ). Phiên bản đang mở đã được giữ lại "
        "thành bản sao xung đột \"%1\" bên cạnh tệp kho. Hãy gộp bản sao đó để không mất thay đổi nào.",
        {"Personal (conflict 2026-03-14 0930).pxvault"}));
    // Refreshed before the overlay, which looks for the alert by its object name.
    static_cast<WorkspaceSceneHost*>(host)->view().refresh();
    PeliskGallery::overlayDialog(host, QStringLiteral("securityAlert"));
    return host;
}

// A copy beside the vault that the vault key does not open: the sheet that
// merges it with the copy's own password.
PELISK_GALLERY_SCENE(workspaceConflictCopyOwnPassword, "workspace-conflict-copy-own-password") {
    auto* host = workspaceWith(fixture, pelisk::VaultItemCategory::login, false);
    auto& session = static_cast<WorkspaceSceneHost*>(host)->session();
    // The pointer isn't kept, since overlayDialog finds the sheet under the host by its object
    // name. The chooser callback gives null because no file is picked here. The copy is just a
    // name: the scene writes no such file.
    new pelisk::ConflictCopyMergeSheet(
        session.unlock(), session.sync(), [] { return static_cast<pelisk::FileChooser*>(nullptr); },
        "Personal.sync-conflict-20261227-101500-ABCDEFG.pxvault", host);
    PeliskGallery::overlayDialog(host, QStringLiteral("conflictCopyMergeSheet"));
    return host;
}

namespace {

// A second timer that never ticks: the countdown stays where it starts.
class StillTimer final : public pelisk::ContinuousTimer {
public:
    // The interval is ignored and just the flag is set. isActive then reports a running timer, so
    // the countdown counts as started although no tick comes.
    void start(std::chrono::milliseconds) override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

private:
    bool active_ = false;
};

}  // namespace

// A password just copied: its toast and the clipboard's countdown beside the
// item page's actions, never over them.
PELISK_GALLERY_SCENE(workspaceCountdown, "workspace-clipboard-countdown") {
    auto* host =
        static_cast<WorkspaceSceneHost*>(workspaceWith(fixture, pelisk::VaultItemCategory::login, false));
    // A fake backend takes the copy in place of a system clipboard, and StillTimer keeps the
    // countdown from moving on before the frame is taken.
    auto* clipboard = new pelisk::ConcealedClipboard(std::make_unique<pelisk::FakeClipboardBackend>(),
                                                     std::make_unique<StillTimer>(), host);
    // The view gets its source before the copy starts the countdown, so it is already attached
    // when that happens.
    host->view().setClipboardCountdownSource(clipboard);
    // The 15 is also written out in the toast below, as 15s. The toast doesn't read it from the
    // clipboard, so change both together. As the timer doesn't tick, the countdown stays at 15.
    clipboard->copyConcealed(std::string_view("gallery-copy"), 15);
    host->session().notices().showToast("Đã chép ẩn mật khẩu (tự xóa sau 15s)", 60);
    host->view().refresh();
    return host;
}
