// The category cards: each writes its whole record back, fields it does not
// show pass through unchanged, multi-line fields keep every byte, and the
// backup-code field keeps the user's text while it has focus.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <functional>

#include "ui/SecretFieldGuard.hpp"
#include "ui/editor/CategoryEditorCards.hpp"
#include "ui/editor/ItemEditorFormFixture.hpp"

namespace pelisk::testing {
namespace {

const Date usedAt = Date::fromSeconds(1'790'000'000);
const Uuid usedCodeID = Uuid::random();

VaultCategoryDetails filled(VaultItemCategory c) {
    switch (c) {
        case VaultItemCategory::login:
            return LoginDetails{"alice@example.com", {"https://a.example", "https://b.example"}};
        case VaultItemCategory::hosting:
            return HostingDetails{"AZDIGI",
                                  "DirectAdmin",
                                  "panel-an",
                                  "203.0.113.9",
                                  {"ns1.dns.example", "ns2.dns.example"},
                                  "ftp.example.vn",
                                  2121,
                                  "ftp-an",
                                  "ftp-secret"};
        case VaultItemCategory::serverSSH:
            return ServerSSHDetails{"198.51.100.7",
                                    2222,
                                    "deploy",
                                    "sudo-secret",
                                    "-----BEGIN KEY-----\nAAAA\n-----END KEY-----\n",
                                    "key-passphrase",
                                    "SHA256:abcdef",
                                    "jump@10.0.0.1:22"};
        case VaultItemCategory::database:
            return DatabaseDetails{DatabaseEngine::mysql, "db.example",     3307, "shop", "root",
                                   "verify-full",         "replica.example"};
        case VaultItemCategory::socialMedia:
            return SocialMediaDetails{"Google",
                                      "@an.nguyen",
                                      "an@example.com",
                                      "an.backup@example.com",
                                      "0901234567",
                                      {BackupCodeItem{usedCodeID, "1111-2222", true, usedAt},
                                       BackupCodeItem{Uuid::random(), "3333-4444", false, std::nullopt}},
                                      "Tên trường cấp 1?",
                                      "Đăng nhập bằng Apple"};
        case VaultItemCategory::apiEnv:
            return ApiEnvDetails{"Stripe",
                                 "staging",
                                 "pk_live_123",
                                 "sk_live_456",
                                 "whsec_789",
                                 "charges:write",
                                 {EnvVarPair{Uuid::random(), "DATABASE_URL", "postgres://db", true},
                                  EnvVarPair{Uuid::random(), "DEBUG", "0", false}}};
        case VaultItemCategory::bankCard:
            return BankCardDetails{"NGUYEN VAN AN", "4111 1111 1111 1111", "09/29", "123",
                                   "654321",        "Techcombank"};
        case VaultItemCategory::cryptoWallet:
            return CryptoWalletDetails{
                "Ledger", "0xAbC123", {"abandon", "ability", "able"}, "từ thứ 25", "0xdeadbeef\r\n"};
        case VaultItemCategory::identityDoc:
            return IdentityDocDetails{"Hộ chiếu",   "Nguyễn Văn An",   "C1234567",
                                      "01/02/2020", "Cục Quản lý XNC", "12 Lý Thái Tổ, Hà Nội"};
        case VaultItemCategory::wifi:
            return WifiDetails{"Nhà", "WPA2", true, "http://192.168.1.1", "router-secret"};
        case VaultItemCategory::softwareLicense:
            return SoftwareLicenseDetails{"Photoshop", "2025", "AAAA-BBBB", "an@example.com", 3, "Adobe"};
        default:
            return VaultCategoryDetails::empty(c);
    }
}

struct CardEdit {
    const char* name;
    VaultItemCategory category;
    const char* field;
    QString typed;
    std::function<void(VaultCategoryDetails&)> expect;
};

class CardEditTest : public EditorTest, public ::testing::WithParamInterface<CardEdit> {};

// Every field filled, one shown field edited and saved: the stored secret is
// the old one with exactly that change.
TEST_P(CardEditTest, EditingOneShownFieldKeepsEveryOtherFieldOfTheItem) {
    const CardEdit& edit = GetParam();
    VaultItemSummary summary = makeSummary("Mục đầy đủ", edit.category);
    summary.primaryURL = "https://example.com/login";
    summary.folder = "Khách hàng";
    summary.tags = {"prod", "tokyo"};
    summary.renewalReminderDays = 21;
    VaultItemSecret secret;
    secret.password = "mật-khẩu-cũ";
    secret.totpSecret = "JBSWY3DPEHPK3PXP";
    secret.notes = "ghi chú\r\nhai dòng\n";
    secret.details = filled(edit.category);
    secret.customFields = {CustomSecretField{Uuid::random(), "PIN", "1234", CustomFieldKind::concealed}};
    const Uuid id = storeItem(summary, secret);
    const VaultItemSummary before = storeOf(*session).summary(id);
    const VaultItemSecret stored = storeOf(*session).decryptSecret(id);

    editStored(id);
    type(edit.field, edit.typed);
    save();

    VaultItemSecret expected = stored;
    edit.expect(expected.details);
    EXPECT_EQ(storeOf(*session).decryptSecret(id), expected);
    const VaultItemSummary after = storeOf(*session).summary(id);
    EXPECT_EQ(after.title, before.title);
    EXPECT_EQ(after.primaryURL, before.primaryURL);
    EXPECT_EQ(after.folder, before.folder);
    EXPECT_EQ(after.tags, before.tags);
    EXPECT_EQ(after.renewalReminderDays, before.renewalReminderDays);
    EXPECT_EQ(after.expiresAt, before.expiresAt);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, CardEditTest,
    ::testing::Values(
        CardEdit{"login", VaultItemCategory::login, "loginUsernameField", QStringLiteral("bob@example.com"),
                 [](VaultCategoryDetails& d) {
                     std::get<LoginDetails>(d.payload()).username = "bob@example.com";
                 }},
        CardEdit{
            "hosting", VaultItemCategory::hosting, "hostingFtpPasswordField", QStringLiteral("ftp-mới"),
            [](VaultCategoryDetails& d) { std::get<HostingDetails>(d.payload()).ftpPassword = "ftp-mới"; }},
        CardEdit{
            "hostingAddress", VaultItemCategory::hosting, "hostingServerIPField",
            QStringLiteral(" host name "),
            [](VaultCategoryDetails& d) { std::get<HostingDetails>(d.payload()).serverIP = " host name "; }},
        CardEdit{"ssh", VaultItemCategory::serverSSH, "sshJumpHostField", QString(),
                 [](VaultCategoryDetails& d) { std::get<ServerSSHDetails>(d.payload()).jumpHost.clear(); }},
        CardEdit{"sshPort", VaultItemCategory::serverSSH, "sshPortField", QStringLiteral("70000"),
                 [](VaultCategoryDetails& d) { std::get<ServerSSHDetails>(d.payload()).port = 70000; }},
        CardEdit{
            "database", VaultItemCategory::database, "databaseNameField", QStringLiteral("shop_v2"),
            [](VaultCategoryDetails& d) { std::get<DatabaseDetails>(d.payload()).databaseName = "shop_v2"; }},
        CardEdit{"databasePort", VaultItemCategory::database, "databasePortField", QStringLiteral("0"),
                 [](VaultCategoryDetails& d) { std::get<DatabaseDetails>(d.payload()).port = 0; }},
        CardEdit{"social", VaultItemCategory::socialMedia, "socialHandleField", QStringLiteral("@an.moi"),
                 [](VaultCategoryDetails& d) {
                     std::get<SocialMediaDetails>(d.payload()).handleOrUsername = "@an.moi";
                 }},
        CardEdit{"api", VaultItemCategory::apiEnv, "apiProviderField", QStringLiteral("Resend"),
                 [](VaultCategoryDetails& d) { std::get<ApiEnvDetails>(d.payload()).provider = "Resend"; }},
        CardEdit{"apiVariable", VaultItemCategory::apiEnv, "envVarValueField",
                 QStringLiteral("postgres://new"),
                 [](VaultCategoryDetails& d) {
                     std::get<ApiEnvDetails>(d.payload()).envVars[0].value = "postgres://new";
                 }},
        CardEdit{"bankCard", VaultItemCategory::bankCard, "bankExpiryField", QStringLiteral("13/99"),
                 [](VaultCategoryDetails& d) {
                     std::get<BankCardDetails>(d.payload()).expiryMonthYear = "13/99";
                 }},
        CardEdit{"bankCardCvv", VaultItemCategory::bankCard, "bankCvvField", QStringLiteral("12a45"),
                 [](VaultCategoryDetails& d) { std::get<BankCardDetails>(d.payload()).cvv = "12a45"; }},
        CardEdit{"cryptoWallet", VaultItemCategory::cryptoWallet, "walletSeedWordsField",
                 QStringLiteral(" Zoo, zebra\n"),
                 [](VaultCategoryDetails& d) {
                     std::get<CryptoWalletDetails>(d.payload()).seedWords = {"Zoo,", "zebra"};
                 }},
        CardEdit{
            "identityDoc", VaultItemCategory::identityDoc, "identityIssueDateField", QStringLiteral("1/2/20"),
            [](VaultCategoryDetails& d) { std::get<IdentityDocDetails>(d.payload()).issueDate = "1/2/20"; }},
        CardEdit{"wifi", VaultItemCategory::wifi, "wifiSecurityField", QStringLiteral("nopass"),
                 [](VaultCategoryDetails& d) { std::get<WifiDetails>(d.payload()).securityType = "nopass"; }},
        CardEdit{"softwareLicense", VaultItemCategory::softwareLicense, "licenseKeyField", QString(),
                 [](VaultCategoryDetails& d) {
                     std::get<SoftwareLicenseDetails>(d.payload()).licenseKey.clear();
                 }}),
    [](const ::testing::TestParamInfo<CardEdit>& p) { return std::string(p.param.name); });

TEST_F(EditorTest, NewItemsShowTheDefaultsOfTheirEmptyRecord) {
    createNew(VaultItemCategory::serverSSH);
    EXPECT_EQ(shownText("sshPortField"), QStringLiteral("22"));
    EXPECT_EQ(shownText("sshUsernameField"), QStringLiteral("root"));
    EXPECT_EQ(shownText("sshHostField"), QString());
    EXPECT_FALSE(child<PeliskLabeledSecretField>("sshSudoPasswordField")->isRevealed());

    createNew(VaultItemCategory::database);
    EXPECT_EQ(child<QComboBox>("databaseEnginePicker")->currentText(), QStringLiteral("POSTGRESQL"));
    EXPECT_EQ(shownText("databaseHostField"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(shownText("databasePortField"), QStringLiteral("5432"));

    createNew(VaultItemCategory::hosting);
    EXPECT_EQ(shownText("hostingPanelTypeField"), QStringLiteral("cPanel"));
    EXPECT_EQ(std::get<HostingDetails>(form->draft().secret().details.payload()).ftpPort, 21);
}

TEST_F(EditorTest, ChangingTheEngineWritesOnlyTheEngine) {
    const Uuid id = storeItem(makeSummary("DB", VaultItemCategory::database), [] {
        VaultItemSecret s;
        s.details = DatabaseDetails{DatabaseEngine::postgresql, "h", 5432, "n", "u", "disable", "r"};
        return s;
    }());
    editStored(id);
    auto* engine = child<QComboBox>("databaseEnginePicker");
    const int mysql = engine->findText(QStringLiteral("MYSQL"));
    engine->setCurrentIndex(mysql);
    emit engine->activated(mysql);
    EXPECT_EQ(engine->itemText(5), QStringLiteral("SQLSERVER"));
    const DatabaseDetails expected{DatabaseEngine::mysql, "h", 5432, "n", "u", "disable", "r"};
    EXPECT_EQ(std::get<DatabaseDetails>(form->draft().secret().details.payload()), expected);
}

QByteArray sha256(const std::string& s) {
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Sha256);
}

TEST_F(EditorTest, PrivateKeysAreStoredByteForByte) {
    // CRLF line ends, a no-break space and a trailing line break.
    const std::string pem =
        "-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3BlbnNzaC1r\xC2\xA0ZXktdjE\r\n-----END OPENSSH PRIVATE "
        "KEY-----\r\n";
    VaultItemSecret secret;
    secret.details = ServerSSHDetails{"h", 22, "root", "", pem, "", "", ""};
    const Uuid id = storeItem(makeSummary("VPS", VaultItemCategory::serverSSH), secret);

    // Stored, then another field edited.
    editStored(id);
    type("sshHostField", QStringLiteral("h2"));
    save();
    EXPECT_EQ(
        sha256(
            std::get<ServerSSHDetails>(storeOf(*session).decryptSecret(id).details.payload()).privateKeyPEM),
        sha256(pem));

    // Edited inside the key: the rest keeps its CRLFs.
    editStored(id);
    auto* key = qobject_cast<QPlainTextEdit*>(inputOf("sshPrivateKeyField"));
    QTextCursor cursor = key->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock);
    key->setTextCursor(cursor);
    key->insertPlainText(QStringLiteral("X"));
    save();
    EXPECT_EQ(std::get<ServerSSHDetails>(storeOf(*session).decryptSecret(id).details.payload()).privateKeyPEM,
              "-----BEGIN OPENSSH PRIVATE KEY-----\r\nXb3BlbnNzaC1r\xC2\xA0ZXktdjE\r\n-----END OPENSSH "
              "PRIVATE KEY-----\r\n");

    // Pasted into a new item's empty field.
    createNew(VaultItemCategory::serverSSH);
    QGuiApplication::clipboard()->setText(QString::fromStdString(pem));
    qobject_cast<QPlainTextEdit*>(inputOf("sshPrivateKeyField"))->paste();
    QGuiApplication::clipboard()->clear();
    save();
    const auto saved = storeOf(*session).decryptSecret(*session->navigation().selectedItemID());
    EXPECT_EQ(sha256(std::get<ServerSSHDetails>(saved.details.payload()).privateKeyPEM), sha256(pem));
}

TEST_F(EditorTest, BackupCodesPastedAtOnceOrTypedKeyByKey) {
    createNew(VaultItemCategory::socialMedia);
    type("socialBackupCodesField", QStringLiteral("A1 B2,C3\nK4"));
    const auto& codes = std::get<SocialMediaDetails>(form->draft().secret().details.payload()).backupCodes;
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[3].code, "K4");
    EXPECT_EQ(shownText("socialBackupCodesField"), QStringLiteral("A1  B2  C3  K4"));

    type("socialBackupCodesField", QString());
    auto* input = inputOf("socialBackupCodesField");
    ASSERT_TRUE(focus(input));
    QTest::keyClicks(input, QStringLiteral("A1 B2"));
    const auto* typed = &std::get<SocialMediaDetails>(form->draft().secret().details.payload());
    ASSERT_EQ(typed->backupCodes.size(), 2u);
    EXPECT_EQ(typed->backupCodes[1].code, "B2");
    EXPECT_EQ(shownText("socialBackupCodesField"), QStringLiteral("A1 B2"));  // the user's text while focused
    ASSERT_TRUE(focus(inputOf("socialPlatformField")));
    EXPECT_EQ(shownText("socialBackupCodesField"), QStringLiteral("A1  B2"));
}

TEST_F(EditorTest, AUsedBackupCodeKeepsItsIdentityThroughReorderingAndSaving) {
    VaultItemSecret secret;
    secret.details = filled(VaultItemCategory::socialMedia);
    const Uuid id = storeItem(makeSummary("Gmail", VaultItemCategory::socialMedia), secret);
    editStored(id);
    type("socialBackupCodesField", QStringLiteral("5555-6666\n3333-4444 1111-2222"));
    save();
    const auto stored = storeOf(*session).decryptSecret(id);
    const auto* social = &std::get<SocialMediaDetails>(stored.details.payload());
    ASSERT_EQ(social->backupCodes.size(), 3u);
    EXPECT_EQ(social->backupCodes[2], (BackupCodeItem{usedCodeID, "1111-2222", true, usedAt}));
    EXPECT_EQ(social->securityQuestions, "Tên trường cấp 1?");
    EXPECT_EQ(social->oauthProvidersNote, "Đăng nhập bằng Apple");
}

// Every case with a record has its card, titled and drawn as the draft's
// details case says, whatever the item's category.
TEST_F(EditorTest, EveryCaseWithARecordHasItsOwnCard) {
    for (VaultItemCategory c : allCases<VaultItemCategory>()) {
        if (c == VaultItemCategory::secureNote) continue;
        VaultItemSecret secret;
        secret.details = filled(c);
        const Uuid id = storeItem(makeSummary("Mục", VaultItemCategory::login), secret);
        editStored(id);
        auto* card = child<CategoryEditorCard>("categoryCard");
        ASSERT_NE(card, nullptr) << rawValue(c);
        EXPECT_EQ(card->detailsCase(), c);
        EXPECT_EQ(card->title(), CategoryEditorCard::cardTitle(c));
        if (c == VaultItemCategory::wifi) {
            EXPECT_EQ(card->title(), QStringLiteral("2. Thông số Mạng Wi-Fi (Tự tạo mã QR quét kết nối)"));
            EXPECT_EQ(card->symbol(), QStringLiteral("wifi"));
        }
        EXPECT_NE(cardBuilder(c), nullptr) << rawValue(c);
        type("titleField", QStringLiteral("Mục đã sửa"));
        save();
        EXPECT_EQ(storeOf(*session).decryptSecret(id).details, secret.details) << rawValue(c);
    }
    EXPECT_EQ(cardBuilder(VaultCategoryDetails::Case::secureNote), nullptr);
}

// Every multi-line input of every category's form keeps its text off the X
// selections (the behaviour itself is tested on a real X server).
TEST_F(EditorTest, EveryMultiLineInputIsASecretTextEdit) {
    QStringList seen;
    for (VaultItemCategory c : allCases<VaultItemCategory>()) {
        createNew(c);
        for (QPlainTextEdit* edit : form->findChildren<QPlainTextEdit*>()) {
            EXPECT_NE(qobject_cast<SecretTextEdit*>(edit), nullptr) << rawValue(c);
            if (QWidget* field = edit->parentWidget()->parentWidget()) seen << field->objectName();
        }
        form.reset();
    }
    for (const char* name :
         {"notesField", "walletSeedWordsField", "sshPrivateKeyField", "socialBackupCodesField"})
        EXPECT_TRUE(seen.contains(QLatin1String(name))) << name;
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// A form, or a card, torn down while one of its fields has focus.
TEST_F(EditorTest, FocusedFieldsMayGoWithTheirFormOrCard) {
    createNew(VaultItemCategory::serverSSH);
    ASSERT_TRUE(focus(inputOf("sshPrivateKeyField")));
    QTest::keyClicks(inputOf("sshPrivateKeyField"), QStringLiteral("key"));
    chooseCategoryOf(VaultItemCategory::socialMedia);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->draft().secret().details, VaultCategoryDetails::empty(VaultItemCategory::socialMedia));
    ASSERT_TRUE(focus(inputOf("socialBackupCodesField")));
    form.reset();
}

}  // namespace
}  // namespace pelisk::testing
