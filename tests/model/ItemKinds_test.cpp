#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelSamples.hpp"
#include "base/Translate.hpp"
#include "model/ItemKinds.hpp"

using namespace pelisk;
using namespace pelisk::testing;

namespace {

// Every case with its raw value, in declaration order.
template <class E>
void expectRawValues(const std::vector<std::pair<E, std::string>>& table) {
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [value, raw] = table[i];
        EXPECT_EQ(cases[i], value) << raw;
        EXPECT_EQ(rawValue(value), raw);
        EXPECT_EQ(fromRawValue<E>(raw), value);
        EXPECT_EQ(encodeJson(value), "\"" + raw + "\"");
        EXPECT_EQ(decodeJson<E>("\"" + raw + "\""), value);
    }
}

template <class E>
void expectRejected(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        EXPECT_FALSE(fromRawValue<E>(text)) << text;
        const auto err = decodeError<E>("\"" + text + "\"");
        ASSERT_TRUE(err) << text;
        EXPECT_EQ(err->kind(), JsonError::Kind::dataCorrupted) << text;
    }
}

}  // namespace

TEST(ItemKinds, CategoryRawValues) {
    using C = VaultItemCategory;
    expectRawValues<C>({{C::login, "login"},
                        {C::hosting, "hosting"},
                        {C::serverSSH, "server_ssh"},
                        {C::database, "database"},
                        {C::socialMedia, "social_media"},
                        {C::apiEnv, "api_env"},
                        {C::bankCard, "bank_card"},
                        {C::cryptoWallet, "crypto_wallet"},
                        {C::identityDoc, "identity_doc"},
                        {C::wifi, "wifi"},
                        {C::softwareLicense, "software_license"},
                        {C::secureNote, "secure_note"}});
    expectRejected<C>({"Login", " login", "login ", "LOGIN", "serverSSH", "socialMedia", "secureNote", ""});
    EXPECT_EQ(id(C::apiEnv), "api_env");
}

TEST(ItemKinds, RelationRawValues) {
    using R = DependencyRelationKind;
    expectRawValues<R>({{R::registeredWithEmail, "registered_email"},
                        {R::recoveryAccount, "recovery_account"},
                        {R::oauthLoginVia, "oauth_login"},
                        {R::paidWithCard, "paid_with_card"},
                        {R::hostedOnServer, "hosted_on_server"},
                        {R::dnsManagedBy, "dns_managed_by"}});
    expectRejected<R>({"paidWithCard", "oauthLoginVia", "registeredWithEmail", "Paid_with_card"});
    EXPECT_EQ(id(R::dnsManagedBy), "dns_managed_by");
}

TEST(ItemKinds, EngineAndFieldKindRawValues) {
    using D = DatabaseEngine;
    expectRawValues<D>({{D::postgresql, "postgresql"},
                        {D::mysql, "mysql"},
                        {D::mongodb, "mongodb"},
                        {D::redis, "redis"},
                        {D::mariadb, "mariadb"},
                        {D::mssql, "sqlserver"}});
    expectRejected<D>({"mssql", "PostgreSQL", "SQLSERVER"});
    using K = CustomFieldKind;
    expectRawValues<K>(
        {{K::concealed, "concealed"}, {K::text, "text"}, {K::url, "url"}, {K::multiline, "multiline"}});
    expectRejected<K>({"Concealed", "URL", "password"});
}

TEST(ItemKinds, NonStringRawValuesAreWrongType) {
    for (const char* text : {"0", "true", "{}", "[\"login\"]"}) {
        const auto err = decodeError<VaultItemCategory>(text);
        ASSERT_TRUE(err) << text;
        EXPECT_EQ(err->kind(), JsonError::Kind::typeMismatch) << text;
    }
}

TEST(ItemKinds, DisplayTextsGoThroughTheLocalizerOnEveryRead) {
    struct Restore {
        ~Restore() { setTranslateHook(nullptr); }
    } restore;
    setTranslateHook(nullptr);
    EXPECT_EQ(displayName(VaultItemCategory::login), "Website & App");
    EXPECT_EQ(displayName(VaultItemCategory::cryptoWallet), "Ví Crypto");
    EXPECT_EQ(displayName(VaultItemCategory::secureNote), "Ghi chú mật");
    EXPECT_EQ(label(DependencyRelationKind::paidWithCard), "Thanh toán/Gia hạn bằng");
    EXPECT_EQ(label(DependencyRelationKind::dnsManagedBy), "Quản lý Tên miền/DNS tại");

    setTranslateHook([](std::string_view source) { return "[" + std::string(source) + "]"; });
    EXPECT_EQ(displayName(VaultItemCategory::socialMedia), "[Mạng xã hội]");
    EXPECT_EQ(label(DependencyRelationKind::oauthLoginVia), "[Đăng nhập OAuth qua]");
    EXPECT_EQ(rawValue(VaultItemCategory::socialMedia), "social_media");

    // Source texts are the localizer's keys, so they must be composed (NFC).
    for (auto c : allCases<VaultItemCategory>()) {
        setTranslateHook(nullptr);
        const std::string name = displayName(c);
        EXPECT_EQ(text::nfc(name), name);
    }
}

TEST(ItemKinds, SymbolNames) {
    const std::vector<std::pair<VaultItemCategory, std::string>> table = {
        {VaultItemCategory::login, "globe"},
        {VaultItemCategory::serverSSH, "terminal.fill"},
        {VaultItemCategory::wifi, "wifi"},
        {VaultItemCategory::softwareLicense, "key.radiowaves.forward.fill"},
        {VaultItemCategory::secureNote, "lock.doc.fill"}};
    for (const auto& [c, symbol] : table) EXPECT_EQ(sfSymbolName(c), symbol);
}
