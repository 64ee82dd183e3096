// The item editor of each category it has a card for, over a small fixture
// vault (light key derivation) opened by a session of its own.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <filesystem>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/PeliskTheme.hpp"
#include "ui/editor/ItemEditorForm.hpp"

namespace {

using namespace pelisk;

struct FixtureVault {
    VaultSessionController* session = nullptr;
    Uuid mail, server, card;
};

VaultItemSummary summaryOf(const PeliskGallery::Fixture& f, const char* vi, const char* en,
                           VaultItemCategory c) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = c;
    s.title = f.text(vi, en).toStdString();
    s.renewalReminderDays = 14;
    s.createdAt = Date::now();
    s.updatedAt = s.createdAt;
    return s;
}

// A session over a new vault holding three items the editor can link to.
FixtureVault openFixtureVault(const PeliskGallery::Fixture& f, QObject* owner) {
    const std::filesystem::path file = std::filesystem::path(f.folder.toStdString()) / "Gallery.pxvault";
    FixtureVault out;
    {
        auto store = PXVaultStore::createNewVault(file, "gallery", std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        PeliskGallery::stepStoreClock(*store, Date::fromSeconds(PeliskGallery::fixedNowSeconds));
        VaultItemSecret secret;
        secret.details = VaultCategoryDetails::empty(VaultItemCategory::socialMedia);
        out.mail =
            store
                ->saveItem(summaryOf(f, "Gmail công việc", "Work Gmail", VaultItemCategory::socialMedia),
                           secret)
                .id;
        secret.details = VaultCategoryDetails::empty(VaultItemCategory::serverSSH);
        out.server =
            store
                ->saveItem(summaryOf(f, "Máy chủ Tokyo", "Tokyo server", VaultItemCategory::serverSSH),
                           secret)
                .id;
        secret.details = VaultCategoryDetails::empty(VaultItemCategory::bankCard);
        out.card =
            store->saveItem(summaryOf(f, "Thẻ Visa", "Visa card", VaultItemCategory::bankCard), secret).id;
    }
    out.session = PeliskGallery::openUnlockedSession(file, "gallery", owner);
    out.session->preferences().setAppLanguage(
        AppLanguage::fromRawValue(f.language.toStdString()).value_or(AppLanguage()));
    return out;
}

// showLower: the view scrolled down to the expiry, links and note sections.
QWidget* editorScene(
    const PeliskGallery::Fixture& f, VaultItemCategory category,
    const std::function<void(VaultItemSummary&, VaultItemSecret&, const FixtureVault&)>& fill,
    bool showLower = false) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette pal = scroll->palette();
    pal.setColor(QPalette::Window, PeliskTheme::shieldNavyDark());
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Button, PeliskTheme::rgb(0.16, 0.18, 0.24));
    pal.setColor(QPalette::Base, PeliskTheme::rgb(0.10, 0.11, 0.15));
    scroll->setPalette(pal);

    const FixtureVault vault = openFixtureVault(f, scroll);
    VaultItemSummary summary = summaryOf(f, "", "", category);
    VaultItemSecret secret;
    secret.details = VaultCategoryDetails::empty(category);
    fill(summary, secret, vault);
    auto* form = new ItemEditorForm(ItemEditorForm::Parts::of(*vault.session), summary, secret,
                                    ItemEditorForm::Mode::edit);
    form->setPalette(pal);
    form->setAutoFillBackground(true);
    scroll->setWidget(form);
    if (showLower) {
        // The form scrolls its own sections under a fixed header.
        PeliskGallery::keepScrolledTo(form->findChild<QScrollArea*>(QStringLiteral("itemEditorScroll")),
                                      QStringLiteral("noteSection"), 24);
    }
    return scroll;
}

AccountDependencyLink link(const Uuid& to, DependencyRelationKind kind) {
    return {Uuid::random(), to, kind, {}};
}

}  // namespace

PELISK_GALLERY_SCENE(editorLogin, "editor-login") {
    return editorScene(fixture, VaultItemCategory::login, [&](auto& s, auto& secret, const FixtureVault& v) {
        s.title = fixture.text("Shopee cá nhân", "Personal Shopee").toStdString();
        s.primaryURL = "https://shopee.vn/buyer/login";
        s.folder = fixture.text("Cá nhân", "Personal").toStdString();
        s.tags = {"shop", "2fa"};
        s.links = {link(v.mail, DependencyRelationKind::registeredWithEmail),
                   link(v.card, DependencyRelationKind::paidWithCard)};
        secret.password = "Xk7#mQ2v!pL9wR4z";
        secret.totpSecret = "JBSWY3DPEHPK3PXP";
        secret.details = LoginDetails{"nguyenvanan@gmail.com", {}};
        secret.notes =
            fixture.text("Đổi mật khẩu mỗi quý.", "Change the password every quarter.").toStdString();
    });
}

PELISK_GALLERY_SCENE(editorHosting, "editor-hosting") {
    return editorScene(
        fixture, VaultItemCategory::hosting,
        [&](auto& s, auto& secret, const FixtureVault& v) {
            s.title = "Hosting khachhang.vn";
            s.primaryURL = "https://panel.azdigi.example:2083";
            s.tags = {"prod", "cpanel"};
            s.expiresAt = Date::now().addingSeconds(20 * 86'400);
            s.links = {link(v.card, DependencyRelationKind::paidWithCard)};
            secret.password = "cP@nel-2026-Secure";
            secret.details = HostingDetails{
                "AZDIGI",           "cPanel", "khachhang",     "203.0.113.10", {"ns1.azdigi.example"},
                "ftp.khachhang.vn", 21,       "ftp_khachhang", "ftp-bí-mật"};
            secret.notes =
                fixture.text("Gia hạn qua AZDIGI trước 15/1.", "Renew at AZDIGI before 15 January.")
                    .toStdString();
        },
        true);
}

PELISK_GALLERY_SCENE(editorServerSSH, "editor-ssh") {
    return editorScene(
        fixture, VaultItemCategory::serverSSH, [&](auto& s, auto& secret, const FixtureVault&) {
            s.title = "VPS Production pelisk.vn";
            s.tags = {"prod", "tokyo"};
            secret.password = "root-pass-2026";
            secret.details = ServerSSHDetails{
                "203.0.113.24",
                2222,
                "deploy",
                "sudo-pass",
                "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END "
                "OPENSSH PRIVATE KEY-----\n",
                "",
                "",
                "deploy@10.0.0.5:22"};
        });
}

PELISK_GALLERY_SCENE(editorDatabase, "editor-database") {
    return editorScene(
        fixture, VaultItemCategory::database, [&](auto& s, auto& secret, const FixtureVault& v) {
            s.title = "MySQL Production";
            s.links = {link(v.server, DependencyRelationKind::hostedOnServer)};
            secret.password = "db-pass-2026";
            secret.details = DatabaseDetails{
                DatabaseEngine::mysql, "10.0.0.12", 3306, "shop_production", "root", "require", ""};
        });
}

PELISK_GALLERY_SCENE(editorSocialMedia, "editor-social") {
    return editorScene(
        fixture, VaultItemCategory::socialMedia, [&](auto& s, auto& secret, const FixtureVault&) {
            s.title = fixture.text("Gmail Chính", "Main Gmail").toStdString();
            s.requiresStepUpAuth = true;
            secret.password = "gmail-pass-2026";
            secret.details =
                SocialMediaDetails{"Google",
                                   "@nguyen.van.an",
                                   "nguyenvanan@gmail.com",
                                   "khoiphuc.an@outlook.com",
                                   "0901234567",
                                   {BackupCodeItem{Uuid::random(), "5091-7362", true,
                                                   Date::fromSeconds(PeliskGallery::fixedNowSeconds)},
                                    BackupCodeItem{Uuid::random(), "2736-1905", false, std::nullopt},
                                    BackupCodeItem{Uuid::random(), "8812-0046", false, std::nullopt}},
                                   "",
                                   ""};
        });
}

PELISK_GALLERY_SCENE(editorApiEnv, "editor-api") {
    return editorScene(fixture, VaultItemCategory::apiEnv, [&](auto& s, auto& secret, const FixtureVault&) {
        s.title = fixture.text("Biến môi trường Web pelisk.vn", "pelisk.vn web environment").toStdString();
        s.projectSlug = "pelisk-web";
        secret.details =
            ApiEnvDetails{"Stripe",
                          "prod",
                          "pk_live_51H",
                          "sk_live_51Hx9",
                          "",
                          "",
                          {EnvVarPair{Uuid::random(), "DATABASE_URL", "postgres://app@10.0.0.12/shop", true},
                           EnvVarPair{Uuid::random(), "STRIPE_SECRET_KEY", "sk_live_51Hx9", true}}};
    });
}

PELISK_GALLERY_SCENE(editorBankCard, "editor-bank-card") {
    return editorScene(fixture, VaultItemCategory::bankCard, [&](auto& s, auto& secret, const FixtureVault&) {
        s.title = fixture.text("Thẻ Visa Techcombank", "Techcombank Visa card").toStdString();
        secret.details =
            BankCardDetails{"NGUYEN VAN AN", "4111 1111 1111 1111", "09/29", "123", "654321", "Techcombank"};
    });
}

PELISK_GALLERY_SCENE(editorCryptoWallet, "editor-crypto-wallet") {
    return editorScene(
        fixture, VaultItemCategory::cryptoWallet, [&](auto& s, auto& secret, const FixtureVault&) {
            s.title = fixture.text("Ví MetaMask", "MetaMask wallet").toStdString();
            secret.details =
                CryptoWalletDetails{"MetaMask (Ethereum)",
                                    "0x52908400098527886E0F7030069857D2E4169EE7",
                                    {"abandon", "ability", "able", "about", "above", "absent", "absorb",
                                     "abstract", "absurd", "abuse", "access", "accident"},
                                    "",
                                    ""};
        });
}

PELISK_GALLERY_SCENE(editorIdentityDoc, "editor-identity") {
    return editorScene(
        fixture, VaultItemCategory::identityDoc, [&](auto& s, auto& secret, const FixtureVault&) {
            s.title = fixture.text("CCCD Nguyễn Văn An", "ID card Nguyễn Văn An").toStdString();
            secret.details = IdentityDocDetails{
                "CCCD", "Nguyễn Văn An", "001203004567", "15/08/2021", "Cục Cảnh sát QLHC về TTXH", ""};
        });
}

PELISK_GALLERY_SCENE(editorWifi, "editor-wifi") {
    return editorScene(fixture, VaultItemCategory::wifi, [&](auto& s, auto& secret, const FixtureVault&) {
        s.title = fixture.text("Wi-Fi văn phòng", "Office Wi-Fi").toStdString();
        secret.password = "office-wifi-2026";
        secret.details = WifiDetails{"Pelisk_Office_5G", "WPA", false, "http://192.168.1.1", ""};
    });
}

PELISK_GALLERY_SCENE(editorSoftwareLicense, "editor-license") {
    return editorScene(
        fixture, VaultItemCategory::softwareLicense, [&](auto& s, auto& secret, const FixtureVault&) {
            s.title = "Photoshop 2025";
            secret.details = SoftwareLicenseDetails{
                "Photoshop", "2025", "ABCD-EFGH-IJKL-MNOP", "nguyenvanan@gmail.com", 2, "Adobe"};
        });
}
