#pragma once
// Filled-in values of every model record, so each field differs from its blank.
#include <string>

#include "json/Json.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::testing {

inline Uuid uuid(int n) {
    Uuid::Raw raw{};
    raw[0] = 0xAB;
    raw[15] = static_cast<std::uint8_t>(n);
    return Uuid(raw);
}

inline const Date kDate = Date::fromMilliseconds(1718000000123);  // 2024-06-10T06:13:20.123Z

inline AccountDependencyLink sampleLink() {
    return {uuid(1), uuid(2), DependencyRelationKind::paidWithCard, "thẻ chính"};
}
inline VaultAttachmentMeta sampleAttachment(Date d = kDate) {
    return {uuid(3), "hợp đồng.pdf", "application/pdf", 12345, std::string(64, 'a'), d};
}
inline CustomSecretField sampleCustomField() {
    return {uuid(4), "PIN", "1234", CustomFieldKind::multiline};
}
inline PasswordHistoryEntry sampleHistory(Date d = kDate) {
    return {uuid(5), "old/pass", d, "Tự động lưu trước khi đổi"};
}
inline BackupCodeItem sampleBackupCode(Date d = kDate) {
    return {uuid(6), "1111-2222", true, d};
}
inline EnvVarPair sampleEnvVar() {
    return {uuid(7), "API_KEY", "sk_live_x", true};
}

inline LoginDetails sampleLogin() {
    return {"alice", {"https://a.example/login", "b.example"}};
}
inline HostingDetails sampleHosting() {
    return {"Host",        "DirectAdmin", "admin",   "10.0.0.1", {"ns1.example", "ns2.example"},
            "ftp.example", 2121,          "ftpuser", "ftp-pw"};
}
inline ServerSSHDetails sampleSSH() {
    return {"host1", 2222,       "deploy", "sudo-pw", "-----BEGIN KEY-----\nabc\n-----END KEY-----",
            "pp",    "SHA256:x", "jump1"};
}
inline DatabaseDetails sampleDatabase() {
    return {DatabaseEngine::mssql, "db.example", 1433, "app", "sa", "verify-full", "replica.example"};
}
inline SocialMediaDetails sampleSocial(Date d = kDate) {
    return {"X",
            "@alice",
            "a@example.com",
            "r@example.com",
            "+84 90",
            {sampleBackupCode(d), {uuid(8), "3333", false, {}}},
            "Q? A.",
            "Google"};
}
inline ApiEnvDetails sampleApi() {
    return {"Stripe", "staging", "pk_test", "sk_test", "whsec", "read write", {sampleEnvVar()}};
}
inline WifiDetails sampleWifi() {
    return {"Cafe;1", "WPA2", true, "http://192.168.1.1", "admin-pw"};
}
inline BankCardDetails sampleCard() {
    return {"NGUYEN VAN A", "4111 1111 1111 1111", "12/29", "123", "9999", "VCB"};
}
inline CryptoWalletDetails sampleWallet() {
    return {"Bitcoin", "bc1qxyz", {"abandon", "ability", "able"}, "25th", "priv"};
}
inline IdentityDocDetails sampleIdentity() {
    return {"Hộ chiếu", "Nguyễn Văn A", "B1234567", "01/01/2020", "Cục QLXNC", "Hà Nội"};
}
inline SoftwareLicenseDetails sampleLicense() {
    return {"Editor", "3.1", "AAAA-BBBB", "a@example.com", 5, "Vendor"};
}

inline VaultItemSummary sampleSummary(Date d = kDate) {
    VaultItemSummary s;
    s.id = uuid(10);
    s.category = VaultItemCategory::serverSSH;
    s.title = "Máy chủ";
    s.subtitle = "deploy@host1";
    s.primaryURL = "ssh://host1";
    s.projectSlug = "shop";
    s.folder = "Công việc";
    s.tags = {"prod", "vps"};
    s.isFavorite = true;
    s.isTrashed = false;
    s.requiresStepUpAuth = true;
    s.expiresAt = d.addingSeconds(86400 * 30);
    s.renewalReminderDays = 14;
    s.links = {sampleLink()};
    s.attachments = {sampleAttachment(d)};
    s.revision = 7;
    s.createdAt = d;
    s.updatedAt = d.addingSeconds(60);
    return s;
}

inline VaultItemSecret sampleSecret(Date d = kDate) {
    return {"p@ss/word", "JBSWY3DPEHPK3PXP",    "ghi chú",
            sampleSSH(), {sampleCustomField()}, {sampleHistory(d)}};
}

inline FullVaultItem sampleItem(Date d = kDate) {
    return {sampleSummary(d), sampleSecret(d)};
}

// A date that survives ISO-8601 (whole seconds).
inline const Date kWholeSecondDate = Date::fromSeconds(1718000000);

template <class T>
std::optional<JsonError> decodeError(const std::string& text, JsonReadOptions options = {}) {
    try {
        (void)decodeJson<T>(text, options);
    } catch (const JsonError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace pelisk::testing
