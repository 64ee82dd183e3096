// The security center's dashboards and the hand-over sheet over a small
// sample vault (light key derivation, in a temporary folder): each empty and
// filled, and the sheet with its PIN and with a failed save.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "base/Translate.hpp"

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/SpinUntil.hpp"
#include "ui/security/DependencyGraphDashboardView.hpp"
#include "ui/security/ExpiryRadarDashboardView.hpp"
#include "ui/security/OfflineHandoverSheetView.hpp"
#include "ui/security/SecurityAuditDashboardView.hpp"
#include "ui/workspace/VaultWorkspaceView.hpp"

namespace {

using namespace pelisk;

// The gallery's user always passes step-up.
class PassingStepUp final : public StepUpAuthenticator {
public:
    // Reports success at once, with a null error and before returning, so no prompt interrupts a
    // scene.
    void requireStepUpAuthentication(const std::string&, SessionCompletion done) override { done(nullptr); }
};

// Drops the result: when the limit of 20'000 runs out, the caller simply carries on. A scene may
// therefore continue although its condition was never met.
void pumpUntil(const std::function<bool()>& done) {
    (void)pelisk::testing::spinUntil(done, 20'000);
}

// Owns the vault folder, the session and the shown view; the view goes first.
class SecuritySceneHost final : public QWidget {
public:
    // clean: every password strong, its own and with a 2FA seed, so an audit finds nothing.
    SecuritySceneHost(const PeliskGallery::Fixture& fixture, bool filled, bool clean = false) {
        // The steps build on each other: the localizer needs the settings, the vault file and its
        // path must exist before the session is made, and the session must be unlocked before a
        // dashboard has items to show.
        settings_ = std::make_shared<InMemorySettingsStore>();
        const std::string language = fixture.language.toStdString();
        localizer_ = std::make_unique<PLXLocalizer>(settings_, PLXLocalizer::defaultStringsDirectory(),
                                                    std::vector<std::string>{language});
        PLXLocalizer* localizer = localizer_.get();
        // The hook captures a bare pointer, so it is usable only while localizer_ lives. The
        // destructor clears it for that reason.
        setTranslateHook([localizer](std::string_view s) { return localizer->translate(s); });

        // The folder belongs to this host, so the fixed file name cannot clash with another host's
        // vault.
        const std::filesystem::path file =
            std::filesystem::path(dir_.path().toStdString()) / "Personal.pxvault";
        fill(file, fixture, filled, clean);
        settings_->setString(SettingsKeys::activeVaultPath, file.string());
        VaultSessionServices services;
        services.settings = settings_;
        services.localizer = localizer;
        services.stepUp = std::make_shared<PassingStepUp>();
        services.newVaultParams = Argon2idParams::interactiveTest();
        services.hardenProcess = [] {};
        session_ = std::make_unique<VaultSessionController>(std::move(services));
        // Set on any outcome, since the error is ignored: a failed unlock ends the wait as well.
        // The password must be the literal that fill wrote the vault with.
        bool done = false;
        session_->unlock().unlockWithPassword("gallery-mật-khẩu", std::nullopt,
                                              [&done](std::exception_ptr) { done = true; });
        pumpUntil([&] { return done; });
        // The optional is dereferenced directly, so the fixture's language must be a raw value
        // that AppLanguage knows.
        session_->preferences().setAppLanguage(*AppLanguage::fromRawValue(language));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The view refers to the session and goes first; otherwise Qt would delete it as a child after
    // the members were gone. The hook is cleared in the body because localizer_ is destroyed right
    // after it.
    ~SecuritySceneHost() override {
        delete view_;
        session_.reset();
        setTranslateHook(nullptr);
    }

    VaultSessionController& session() { return *session_; }
    // Remembers the view for the destructor and returns it with its own type. There is one slot,
    // so a host shows one view. An empty alignment lets the view fill the host; a given one keeps
    // it at its own size. The cast holds because the constructor installed a QVBoxLayout.
    template <class View>
    View* show(View* view, Qt::Alignment alignment = {}) {
        view_ = view;
        static_cast<QVBoxLayout*>(layout())->addWidget(view, 0, alignment);
        return view;
    }
    // The workspace with the dashboard of filter in it, as the program shows it.
    template <class Dashboard>
    Dashboard* showInWorkspace(const SidebarFilter& filter) {
        auto* workspace = show(new VaultWorkspaceView(
            *session_, [](const VaultItemSummary&, const VaultItemSecret&) {}, [] {}));
        // The filter is chosen first, then refresh brings the workspace in line with it, and only
        // then is the current page read. The cast yields null if that page is not a Dashboard, so
        // callers that use the result must pair the type with its filter.
        session_->navigation().setSelectedFilter(filter);
        workspace->refresh();
        return qobject_cast<Dashboard*>(workspace->contentColumn()->currentWidget());
    }

private:
    // Writes the vault file before a session exists. Items are built first, then linked by id, and
    // finally copied into the list with their secrets, so every change to an item has to come
    // before that last call.
    static void fill(const std::filesystem::path& file, const PeliskGallery::Fixture& f, bool filled,
                     bool clean) {
        if (!filled) return PeliskGallery::writeFixtureVault(file, "gallery-mật-khẩu");
        // The real clock, because the session is given no clock of its own in this host; fixed
        // dates would drift further into the past with every run.
        const Date now = Date::fromMilliseconds(QDateTime::currentMSecsSinceEpoch());
        // Each item a second newer than the one before, so the list's order
        // by date never rests on the random ids.
        std::int64_t made = 0;
        auto item = [&](const char* vi, const char* en, VaultItemCategory c, std::string subtitle) {
            VaultItemSummary s;
            s.id = Uuid::random();
            s.category = c;
            s.title = f.text(vi, en).toStdString();
            s.subtitle = std::move(subtitle);
            s.revision = 1;
            // The first item is dated 59 seconds ago and the eighth 52 seconds ago, so none lies
            // in the future.
            s.createdAt = Date::fromMilliseconds(now.millisecondsSince1970 - 60'000 + 1'000 * ++made);
            s.updatedAt = s.createdAt;
            return s;
        };
        // The extra hour keeps the whole-day count from dropping while the scene is being built:
        // days(5) is 5 days and 1 hour ahead, days(0) is one hour ahead, days(-3) is 2 days and 23
        // hours ago. The LL suffix matters, as 90 days in milliseconds do not fit in 32 bits.
        auto days = [&](int n) {
            return Date::fromMilliseconds(now.millisecondsSince1970 + n * 86'400'000LL + 3'600'000);
        };
        // Reads as "from depends on to". Only the id of the target is stored, so the target must
        // already have its id.
        auto link = [](VaultItemSummary& from, const VaultItemSummary& to, DependencyRelationKind r) {
            from.links.push_back({Uuid::random(), to.id, r, ""});
        };
        auto gmail = item("Gmail công việc", "Work Gmail", VaultItemCategory::login, "ops@pelisk.vn");
        auto card =
            item("Thẻ Visa Vietcombank", "Vietcombank Visa", VaultItemCategory::bankCard, "•••• 4821");
        // Inside its own reminder window, 24 days of 30, as is the hosting below with 5 of 14.
        card.expiresAt = days(24);
        card.renewalReminderDays = 30;
        auto hosting =
            item("Hosting Pelisk.vn", "Pelisk.vn hosting", VaultItemCategory::hosting, "cpanel.pelisk.vn");
        hosting.expiresAt = days(5);
        hosting.renewalReminderDays = 14;
        link(hosting, gmail, DependencyRelationKind::registeredWithEmail);
        link(hosting, card, DependencyRelationKind::paidWithCard);
        auto vps = item("Máy chủ VPS Singapore", "Singapore VPS", VaultItemCategory::serverSSH,
                        "root@203.0.113.7:22");
        // Far off at 90 days, with the reminder left at its default.
        vps.expiresAt = days(90);
        link(vps, card, DependencyRelationKind::paidWithCard);
        auto domain = item("Tên miền pelisk.vn", "pelisk.vn domain", VaultItemCategory::hosting, "");
        domain.expiresAt = days(-3);
        link(domain, gmail, DependencyRelationKind::registeredWithEmail);
        auto shop = item("Cửa hàng Shopify", "Shopify store", VaultItemCategory::login, "shop.pelisk.vn");
        // Makes a chain of two steps: the shop rests on the hosting, which itself rests on the
        // mail account and the card.
        link(shop, hosting, DependencyRelationKind::hostedOnServer);
        auto facebook = item("Facebook", "Facebook", VaultItemCategory::socialMedia, "pelisk.user");
        link(facebook, gmail, DependencyRelationKind::recoveryAccount);
        auto api = item("OpenAI API", "OpenAI API", VaultItemCategory::apiEnv, "OPENAI_API_KEY");
        api.expiresAt = days(0);
        link(api, card, DependencyRelationKind::paidWithCard);

        int drawn = 0;
        // In clean mode both arguments are overridden: each call gets the same long password with
        // a new last letter, 'a' for the first entry up to 'h' for the eighth, so no two are
        // equal, and each gets a 2FA seed.
        auto secret = [clean, &drawn](const char* password, const char* totp) {
            VaultItemSecret s;
            s.password = password;
            if (totp) s.totpSecret = totp;
            if (clean) {
                s.password = "Vn7#qLx2!Rt9@Kp4$Wz8-" + std::string(1, static_cast<char>('a' + drawn++));
                s.totpSecret = "JBFHX9CSUMMI2IFV";
            }
            return s;
        };
        // Outside clean mode this gives the audit something to find: gmail, hosting and domain
        // share one password, vps and shop have short simple ones, and only gmail and domain carry
        // a 2FA seed.
        PeliskGallery::writeFixtureVault(file, "gallery-mật-khẩu",
                                         {{gmail, secret("Vn7#qLx2!Rt9@Kp4$Wz8", "JBFHX9CSUMMI2IFV")},
                                          {card, secret("", nullptr)},
                                          {hosting, secret("Vn7#qLx2!Rt9@Kp4$Wz8", nullptr)},
                                          {vps, secret("matkhau123", nullptr)},
                                          {domain, secret("Vn7#qLx2!Rt9@Kp4$Wz8", "JBFHX9CSUMMI2IFV")},
                                          {shop, secret("shop2024", nullptr)},
                                          {facebook, secret("Qm4!zT8#pW2@xL6$", nullptr)},
                                          {api, secret("sk-gallery-không-hiển-thị", nullptr)}});
    }

    // Declared first so that it is destroyed last: the folder is removed only after the session
    // and the settings are gone.
    QTemporaryDir dir_;
    std::shared_ptr<InMemorySettingsStore> settings_;
    std::unique_ptr<PLXLocalizer> localizer_;
    std::unique_ptr<VaultSessionController> session_;
    QWidget* view_ = nullptr;
};

// Shows the sheet for one item. With make it also presses the sheet's own buttons to create the
// package and copy the PIN; failSave has an effect only together with make.
QWidget* handoverScene(const PeliskGallery::Fixture& fixture, bool make, bool failSave) {
    auto* host = new SecuritySceneHost(fixture, true);
    VaultItemSummary summary;
    for (const auto& s : host->session().navigation().activeNonTrashedSummaries()) {
        // No break, so the last match wins: the sample vault has two hosting items, the hosting
        // and the domain.
        if (s.category == VaultItemCategory::hosting) summary = s;
    }
    VaultItemSecret secret;
    secret.password = "không-hiển-thị";
    auto* sheet = host->show(
        new OfflineHandoverSheetView(
            SecurityCenterParts::of(host->session()), {{summary, secret}},
            [failSave](QWidget*, const QString&, OfflineHandoverSheetView::ChosenPath done) {
                // Stands in for the file dialog and answers at once. Nothing can be created under
                // /proc, so that path makes the save fail; nullopt means no path was chosen.
                done(failSave ? std::optional<std::filesystem::path>("/proc/pelisk-gallery/BanGiao.html")
                              : std::nullopt);
            }),
        Qt::AlignCenter);
    if (make) {
        sheet->findChild<QPushButton*>(QStringLiteral("handoverCreateButton"))->click();
        // The PIN is copied only after generation has ended, and before the text is replaced
        // below, so that the confirming line is there to be changed too.
        pumpUntil([sheet] { return !sheet->isGenerating(); });
        sheet->findChild<QPushButton*>(QStringLiteral("handoverCopyPinButton"))->click();
        if (failSave) {
            sheet->findChild<QPushButton*>(QStringLiteral("handoverSaveButton"))->click();
            // Tests isHidden rather than isVisible: the host is not on screen yet, so isVisible
            // would be false even for an error that is meant to show.
            pumpUntil([sheet] {
                auto* error = sheet->findChild<QWidget*>(QStringLiteral("handoverError"));
                return error && !error->isHidden();
            });
        }
        // The PIN is drawn at random: the picture shows a fixed one, also in
        // the line that confirms its copy.
        if (auto* pin = sheet->findChild<QLabel*>(QStringLiteral("handoverPin"))) {
            // The PIN label groups its digits with a space, while the other line is searched for
            // them without one: "123 456" is looked up as "123456".
            const QString drawn = QString(pin->text()).remove(QLatin1Char(' '));
            pin->setText(QStringLiteral("482 193"));
            for (auto* label : sheet->findChildren<QLabel*>()) {
                if (label->text().contains(drawn))
                    label->setText(QString(label->text()).replace(drawn, QStringLiteral("482193")));
            }
        }
    }
    return host;
}

}  // namespace

PELISK_GALLERY_SCENE(dependencyMapEmpty, "security-map-empty") {
    auto* host = new SecuritySceneHost(fixture, false);
    host->showInWorkspace<DependencyGraphDashboardView>(SidebarFilter::dependencyGraph());
    return host;
}

PELISK_GALLERY_SCENE(dependencyMap, "security-map") {
    auto* host = new SecuritySceneHost(fixture, true);
    host->showInWorkspace<DependencyGraphDashboardView>(SidebarFilter::dependencyGraph());
    return host;
}

// The map rooted at an item that depends on others: the box of what it rests on above its chain.
PELISK_GALLERY_SCENE(dependencyMapUpstream, "security-map-upstream") {
    auto* host = new SecuritySceneHost(fixture, true);
    auto* view = host->showInWorkspace<DependencyGraphDashboardView>(SidebarFilter::dependencyGraph());
    // The subtitle test tells the two hosting items apart: the domain's is empty, so the root
    // becomes the hosting, which rests on the mail account and the card and has the shop resting
    // on it.
    for (const auto& s : host->session().navigation().activeNonTrashedSummaries())
        if (s.category == VaultItemCategory::hosting && !s.subtitle.empty()) view->setFocusedRootID(s.id);
    return host;
}

// The map rooted at an item nothing depends on.
PELISK_GALLERY_SCENE(dependencyMapNoDependents, "security-map-no-dependents") {
    auto* host = new SecuritySceneHost(fixture, true);
    auto* view = host->showInWorkspace<DependencyGraphDashboardView>(SidebarFilter::dependencyGraph());
    // Facebook is the one social media item, and no other item links to it.
    for (const auto& s : host->session().navigation().activeNonTrashedSummaries())
        if (s.category == VaultItemCategory::socialMedia) view->setFocusedRootID(s.id);
    return host;
}

// An audit over a vault without a weak, shared or unguarded password.
PELISK_GALLERY_SCENE(auditClean, "security-audit-clean") {
    auto* host = new SecuritySceneHost(fixture, true, true);
    auto* view = host->showInWorkspace<SecurityAuditDashboardView>(SidebarFilter::securityAudit());
    // Starting the audit does not mean it has finished, so the scene waits for hasRunScan before
    // it is returned.
    view->runLocalAudit();
    pumpUntil([view] { return view->hasRunScan(); });
    return host;
}

// The vault is filled, but no audit is started, so this is the state before the first scan.
PELISK_GALLERY_SCENE(auditBeforeScan, "security-audit-empty") {
    auto* host = new SecuritySceneHost(fixture, true);
    host->showInWorkspace<SecurityAuditDashboardView>(SidebarFilter::securityAudit());
    return host;
}

PELISK_GALLERY_SCENE(auditResults, "security-audit") {
    auto* host = new SecuritySceneHost(fixture, true);
    auto* view = host->showInWorkspace<SecurityAuditDashboardView>(SidebarFilter::securityAudit());
    view->runLocalAudit();
    pumpUntil([view] { return view->hasRunScan(); });
    return host;
}

PELISK_GALLERY_SCENE(expiryRadarEmpty, "security-radar-empty") {
    auto* host = new SecuritySceneHost(fixture, false);
    host->showInWorkspace<ExpiryRadarDashboardView>(SidebarFilter::expiryRadar());
    return host;
}

// The sample dates cover the range: 3 days past, within the hour, and 5, 24 and 90 days ahead.
PELISK_GALLERY_SCENE(expiryRadar, "security-radar") {
    auto* host = new SecuritySceneHost(fixture, true);
    host->showInWorkspace<ExpiryRadarDashboardView>(SidebarFilter::expiryRadar());
    return host;
}

// The sheet as it opens, with no button pressed.
PELISK_GALLERY_SCENE(handoverSheet, "security-handover") {
    return handoverScene(fixture, false, false);
}

PELISK_GALLERY_SCENE(handoverSheetPIN, "security-handover-pin") {
    return handoverScene(fixture, true, false);
}

// Goes through creating and copying as the PIN scene does, then also presses save and waits for
// the error.
PELISK_GALLERY_SCENE(handoverSheetError, "security-handover-error") {
    return handoverScene(fixture, true, true);
}
