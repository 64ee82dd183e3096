// The item page of every category, each over a small vault of its own in a
// temporary folder (light key derivation), with its password shown masked.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>

#include "gallery/GalleryScene.hpp"
#include "gallery/GallerySession.hpp"
#include "session/VaultSessionController.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "store/PXVaultStore.hpp"
#include "ui/PeliskLabeledFields.hpp"
#include "ui/item/ItemDetailAndEditorView.hpp"
#include "ui/item/PlaintextExportGate.hpp"

namespace {

using namespace pelisk;

constexpr const char* scenePassword = "gallery-pass";

std::string s(const PeliskGallery::Fixture& f, const char* vi, const char* en) {
    return f.text(vi, en).toStdString();
}

FullVaultItem sample(const PeliskGallery::Fixture& f, VaultItemCategory category) {
    FullVaultItem item;
    item.summary.id = Uuid::random();
    item.summary.category = category;
    item.summary.createdAt = Date::fromSeconds(1'760'000'000);
    item.summary.updatedAt = item.summary.createdAt;
    item.secret.details = VaultCategoryDetails::empty(category);
    item.secret.password = "Tr0ub4dor&3-horse";
    auto& d = item.secret.details;
    switch (category) {
        case VaultItemCategory::login:
            item.summary.title = "GitHub";
            item.summary.subtitle = "an@example.com";
            item.summary.primaryURL = "https://github.com/login";
            item.summary.tags = {"dev"};
            item.secret.totpSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
            d.as<LoginDetails>()->username = "an@example.com";
            item.secret.notes = s(f, "Khóa SSH dự phòng nằm trong tủ.", "Spare SSH key is in the drawer.");
            item.secret.passwordHistory.push_back({Uuid::random(), "old-Pass-2023",
                                                   Date::fromSeconds(1'700'000'000),
                                                   s(f, "Đổi định kỳ", "Scheduled change")});
            item.secret.customFields.push_back(
                {Uuid::random(), "Recovery PIN", "4821", CustomFieldKind::concealed});
            break;
        case VaultItemCategory::hosting: {
            item.summary.title = s(f, "Hosting công ty", "Company hosting");
            item.summary.expiresAt = Date::fromSeconds(PeliskGallery::fixedNowSeconds + 9LL * 86'400);
            auto* h = d.as<HostingDetails>();
            h->providerName = "Hostinger";
            h->panelUsername = "admin";
            h->serverIP = "203.0.113.10";
            h->nameservers = {"ns1.example.net", "ns2.example.net"};
            h->ftpHost = "ftp.example.net";
            h->ftpUsername = "deploy";
            h->ftpPassword = "ftp-secret";
            break;
        }
        case VaultItemCategory::serverSSH: {
            item.summary.title = "VPS Singapore";
            auto* h = d.as<ServerSSHDetails>();
            h->host = "203.0.113.22";
            h->port = 2222;
            h->username = "deploy";
            h->jumpHost = "bastion.example.net";
            h->sudoPassword = "sudo-secret";
            h->privateKeyPEM =
                "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE "
                "KEY-----";
            item.summary.requiresStepUpAuth = true;
            break;
        }
        case VaultItemCategory::database: {
            item.summary.title = "Postgres production";
            auto* h = d.as<DatabaseDetails>();
            h->host = "db.internal";
            h->databaseName = "shop";
            h->username = "app";
            break;
        }
        case VaultItemCategory::socialMedia: {
            item.summary.title = "Facebook";
            auto* h = d.as<SocialMediaDetails>();
            h->platform = "Facebook";
            h->handleOrUsername = "an.nguyen";
            h->registeredEmail = "an@example.com";
            h->recoveryPhone = "+84 90 000 0000";
            for (int i = 0; i < 6; ++i)
                h->backupCodes.push_back(
                    {Uuid::random(), "8421-00" + std::to_string(10 + i), i < 2, std::nullopt});
            break;
        }
        case VaultItemCategory::apiEnv: {
            item.summary.title = "Stripe";
            item.summary.projectSlug = "shop";
            auto* h = d.as<ApiEnvDetails>();
            h->provider = "Stripe";
            h->publicKey = "pk_live_51H";
            h->secretKey = "sk_live_51H";
            h->webhookSecret = "whsec_1";
            h->envVars = {{Uuid::random(), "STRIPE_REGION", "eu", false},
                          {Uuid::random(), "STRIPE_KEY", "sk_live", true}};
            break;
        }
        case VaultItemCategory::bankCard: {
            item.summary.title = "Visa Vietcombank";
            auto* h = d.as<BankCardDetails>();
            h->bankName = "Vietcombank";
            h->cardholderName = "NGUYEN VAN AN";
            h->cardNumber = "4111 1111 1111 1111";
            h->expiryMonthYear = "08/29";
            h->cvv = "123";
            item.secret.password.clear();
            break;
        }
        case VaultItemCategory::cryptoWallet: {
            item.summary.title = "Ledger";
            auto* h = d.as<CryptoWalletDetails>();
            h->networkOrWalletName = "Ethereum";
            h->publicAddress = "0x52908400098527886E0F7030069857D2E4169EE7";
            for (int i = 0; i < 12; ++i) h->seedWords.push_back("word" + std::to_string(i + 1));
            item.secret.password.clear();
            break;
        }
        case VaultItemCategory::identityDoc: {
            item.summary.title = s(f, "Căn cước công dân", "National ID card");
            auto* h = d.as<IdentityDocDetails>();
            h->fullName = "Nguyễn Văn An";
            h->documentNumber = "001090000000";
            h->issueDate = "01/01/2021";
            h->issuingAuthority = s(f, "Cục Cảnh sát", "Police Department");
            item.secret.password.clear();
            break;
        }
        case VaultItemCategory::wifi: {
            item.summary.title = s(f, "Wi-Fi nhà", "Home Wi-Fi");
            auto* h = d.as<WifiDetails>();
            h->ssid = "Nha-Tang-2";
            h->routerAdminURL = "http://192.168.1.1";
            break;
        }
        case VaultItemCategory::softwareLicense: {
            item.summary.title = "JetBrains";
            auto* h = d.as<SoftwareLicenseDetails>();
            h->softwareName = "IntelliJ IDEA";
            h->version = "2025.1";
            h->licenseKey = "ABCD-EFGH-IJKL";
            h->licensedToEmail = "an@example.com";
            item.secret.password.clear();
            break;
        }
        case VaultItemCategory::secureNote:
            item.summary.title = s(f, "Ghi chú két sắt", "Safe combination");
            item.secret.notes = s(f, "Mã két: 12-34-56. Đổi sau mỗi lần dùng.",
                                  "Safe code: 12-34-56. Change after each use.");
            item.secret.password.clear();
            break;
    }
    return item;
}

QWidget* itemScene(const PeliskGallery::Fixture& f, VaultItemCategory category,
                   const std::function<void(FullVaultItem&)>& adjust = {}, bool passStepUp = false) {
    auto* frame = new QWidget;
    const std::filesystem::path file = std::filesystem::path(f.folder.toStdString()) / "Gallery.pxvault";
    FullVaultItem item = sample(f, category);
    if (adjust) adjust(item);
    {
        auto store = PXVaultStore::createNewVault(file, scenePassword, std::nullopt, std::nullopt,
                                                  Argon2idParams::interactiveTest());
        PeliskGallery::stepStoreClock(*store, Date::fromSeconds(PeliskGallery::fixedNowSeconds));
        item.summary = store->saveItem(item.summary, item.secret);
        if (category == VaultItemCategory::login)
            store->addAttachment(item.summary.id, "github-recovery-codes.txt", "application/octet-stream",
                                 asBytes("codes"));
    }
    auto* session = PeliskGallery::openUnlockedSession(
        file, scenePassword, frame, {}, nullptr,
        passStepUp ? std::make_shared<PeliskGallery::PassingStepUp>() : nullptr);
    session->items().selectItem(item.summary.id);
    if (passStepUp) {
        bool done = false;
        session->items().unlockStepUpForSelectedItem([&done](bool) { done = true; });
        PeliskGallery::waitUntil([&done] { return done; });
    }
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ItemDetailAndEditorView(ItemDetailAndEditorView::Parts::of(*session)));
    return frame;
}

}  // namespace

PELISK_GALLERY_SCENE(itemLogin, "item-login") {
    return itemScene(fixture, VaultItemCategory::login);
}
PELISK_GALLERY_SCENE(itemHosting, "item-hosting") {
    return itemScene(fixture, VaultItemCategory::hosting);
}
PELISK_GALLERY_SCENE(itemServerSSH, "item-server-ssh") {
    return itemScene(fixture, VaultItemCategory::serverSSH);
}
PELISK_GALLERY_SCENE(itemDatabase, "item-database") {
    return itemScene(fixture, VaultItemCategory::database);
}
PELISK_GALLERY_SCENE(itemSocial, "item-social-media") {
    return itemScene(fixture, VaultItemCategory::socialMedia);
}
PELISK_GALLERY_SCENE(itemApiEnv, "item-api-env") {
    return itemScene(fixture, VaultItemCategory::apiEnv);
}
PELISK_GALLERY_SCENE(itemBankCard, "item-bank-card") {
    return itemScene(fixture, VaultItemCategory::bankCard);
}
PELISK_GALLERY_SCENE(itemCryptoWallet, "item-crypto-wallet") {
    return itemScene(fixture, VaultItemCategory::cryptoWallet);
}
PELISK_GALLERY_SCENE(itemIdentityDoc, "item-identity-doc") {
    return itemScene(fixture, VaultItemCategory::identityDoc);
}
PELISK_GALLERY_SCENE(itemWifi, "item-wifi") {
    return itemScene(fixture, VaultItemCategory::wifi);
}
PELISK_GALLERY_SCENE(itemLicense, "item-software-license") {
    return itemScene(fixture, VaultItemCategory::softwareLicense);
}
PELISK_GALLERY_SCENE(itemSecureNote, "item-secure-note") {
    return itemScene(fixture, VaultItemCategory::secureNote);
}
// A note of one long line: its first part and the button for all of it.
PELISK_GALLERY_SCENE(itemLongNote, "item-secure-note-long") {
    return itemScene(fixture, VaultItemCategory::secureNote, [&fixture](FullVaultItem& item) {
        const std::string sentence = s(fixture, "Nhật ký bảo trì máy chủ, không xuống dòng. ",
                                       "Server maintenance log, no line breaks. ");
        item.secret.notes.clear();
        while (item.secret.notes.size() < 60'000) item.secret.notes += sentence;
    });
}

// The SSH server's page once the fingerprint was checked: its "2-Lớp" badge,
// the connection and the key.
PELISK_GALLERY_SCENE(itemServerSSHUnlocked, "item-server-ssh-unlocked") {
    return itemScene(fixture, VaultItemCategory::serverSSH, {}, true);
}

namespace {

QWidget* exportGateScene(const PeliskGallery::Fixture& fixture, bool wrongPassword) {
    auto* frame = itemScene(fixture, VaultItemCategory::login);
    auto* session = frame->findChild<VaultSessionController*>();
    auto* gate = new PlaintextExportGate(session->transfers(), PlaintextExportFormat::csv, nullptr, frame);
    gate->setWindowFlags(Qt::Widget);
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    QLayoutItem* page = layout->takeAt(0);
    delete page->widget();
    delete page;
    layout->addStretch(1);
    layout->addWidget(gate, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    if (wrongPassword) {
        gate->passwordField()->setText(QStringLiteral("not-the-password"));
        gate->verifyMasterPasswordAndExportPlaintext();
        PeliskGallery::waitUntil([gate] { return gate->exportAuthError().has_value(); });
    }
    return frame;
}

}  // namespace

PELISK_GALLERY_SCENE(plaintextExportGate, "plaintext-export-gate") {
    return exportGateScene(fixture, false);
}

// The gate after a wrong master password: its error under the field.
PELISK_GALLERY_SCENE(plaintextExportGateError, "plaintext-export-gate-error") {
    return exportGateScene(fixture, true);
}

// A file being sealed into a note: the attachments card's progress line.
PELISK_GALLERY_SCENE(itemAttachmentProgress, "item-attachment-progress") {
    auto* frame = itemScene(fixture, VaultItemCategory::secureNote);
    auto* session = frame->findChild<VaultSessionController*>();
    auto* view = frame->findChild<ItemDetailAndEditorView*>();
    if (session != nullptr && view != nullptr && session->navigation().selectedItemID()) {
        view->setAttachmentTransfer(ItemDetailAndEditorView::AttachmentTransfer{
            *session->navigation().selectedItemID(),
            ItemDetailAndEditorView::AttachmentTransfer::Direction::adding,
            s(fixture, "ho-chieu-ban-scan.pdf", "passport-scan.pdf"), std::int64_t{38'000'000},
            std::int64_t{96'000'000}});
    }
    return frame;
}
