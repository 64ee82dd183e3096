// Every record of the model against the coding rules: round trips in both
// date forms, every required member demanded, optionals absent when missing
// or null, unknown members ignored.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ModelSamples.hpp"

using namespace pelisk;
using namespace pelisk::testing;
using Kind = JsonError::Kind;

namespace {

template <class T>
struct Sample;
#define PELISK_SAMPLE(T, expr)                                  \
    template <>                                                 \
    struct Sample<T> {                                          \
        static T make([[maybe_unused]] Date d) { return expr; } \
    }
PELISK_SAMPLE(AccountDependencyLink, sampleLink());
PELISK_SAMPLE(VaultAttachmentMeta, sampleAttachment(d));
PELISK_SAMPLE(CustomSecretField, sampleCustomField());
PELISK_SAMPLE(PasswordHistoryEntry, sampleHistory(d));
PELISK_SAMPLE(BackupCodeItem, sampleBackupCode(d));
PELISK_SAMPLE(EnvVarPair, sampleEnvVar());
PELISK_SAMPLE(LoginDetails, sampleLogin());
PELISK_SAMPLE(HostingDetails, sampleHosting());
PELISK_SAMPLE(ServerSSHDetails, sampleSSH());
PELISK_SAMPLE(DatabaseDetails, sampleDatabase());
PELISK_SAMPLE(SocialMediaDetails, sampleSocial(d));
PELISK_SAMPLE(ApiEnvDetails, sampleApi());
PELISK_SAMPLE(WifiDetails, sampleWifi());
PELISK_SAMPLE(BankCardDetails, sampleCard());
PELISK_SAMPLE(CryptoWalletDetails, sampleWallet());
PELISK_SAMPLE(IdentityDocDetails, sampleIdentity());
PELISK_SAMPLE(SoftwareLicenseDetails, sampleLicense());
PELISK_SAMPLE(VaultItemSummary, sampleSummary(d));
PELISK_SAMPLE(VaultItemSecret, sampleSecret(d));
PELISK_SAMPLE(FullVaultItem, sampleItem(d));
#undef PELISK_SAMPLE

template <class V>
bool isOptional(const V&) {
    return false;
}
template <class V>
bool isOptional(const std::optional<V>&) {
    return true;
}

// Member names that may be missing, per the records' field types.
template <class T>
std::set<std::string> optionalMembers() {
    std::set<std::string> out;
    const T blank{};
    std::apply(
        [&](const auto&... f) {
            ((isOptional(blank.*(f.member)) ? void(out.emplace(f.name)) : void()), ...);
        },
        T::jsonFields());
    return out;
}

// Another raw value of the same enumeration, when text is one.
template <class E>
bool nextRawValue(ZeroingString& text) {
    const auto value = fromRawValue<E>(std::string(text));
    if (!value) return false;
    const auto cases = allCases<E>();
    text = ZeroingString(rawValue(cases[(static_cast<std::size_t>(*value) + 1) % cases.size()]));
    return true;
}

// Changes one leaf under v to another value of the same form; false when there is none.
bool perturb(JsonValue& v) {
    if (v.is_string()) {
        auto& text = v.get_ref<ZeroingString&>();
        if (Uuid::parse(text)) {
            text.back() = text.back() == '0' ? '1' : '0';
        } else if (!nextRawValue<VaultItemCategory>(text) && !nextRawValue<DependencyRelationKind>(text) &&
                   !nextRawValue<DatabaseEngine>(text) && !nextRawValue<CustomFieldKind>(text)) {
            text += "x";
        }
        return true;
    }
    if (v.is_boolean()) {
        v = !v.get<bool>();
        return true;
    }
    if (v.is_number_integer()) {
        v = v.get<std::int64_t>() + 1;
        return true;
    }
    if (v.is_array()) {
        if (v.empty()) return false;
        v.erase(v.size() - 1);
        return true;
    }
    if (v.is_object()) {
        for (auto& [key, member] : v.items()) {
            if (perturb(member)) return true;
        }
    }
    return false;
}

template <class T>
class ModelRecordCoding : public ::testing::Test {};

using RecordTypes =
    ::testing::Types<AccountDependencyLink, VaultAttachmentMeta, CustomSecretField, PasswordHistoryEntry,
                     BackupCodeItem, EnvVarPair, LoginDetails, HostingDetails, ServerSSHDetails,
                     DatabaseDetails, SocialMediaDetails, ApiEnvDetails, WifiDetails, BankCardDetails,
                     CryptoWalletDetails, IdentityDocDetails, SoftwareLicenseDetails, VaultItemSummary,
                     VaultItemSecret, FullVaultItem>;
TYPED_TEST_SUITE(ModelRecordCoding, RecordTypes);

}  // namespace

TYPED_TEST(ModelRecordCoding, RoundTripsInBothDateForms) {
    using T = TypeParam;
    const T withMilliseconds = Sample<T>::make(kDate);
    EXPECT_TRUE(decodeJson<T>(encodeJson(withMilliseconds, JsonWriteOptions::vault()),
                              JsonReadOptions::vault()) == withMilliseconds);

    const T whole = Sample<T>::make(kWholeSecondDate);
    const std::string exported = encodeJson(whole, JsonWriteOptions::interchange());
    EXPECT_TRUE(decodeJson<T>(exported, JsonReadOptions::interchange()) == whole) << exported;

    // ISO-8601 drops the sub-second part and nothing else.
    const T truncated = decodeJson<T>(encodeJson(withMilliseconds, JsonWriteOptions::interchange()),
                                      JsonReadOptions::interchange());
    EXPECT_EQ(encodeJson(truncated, JsonWriteOptions::interchange()),
              encodeJson(withMilliseconds, JsonWriteOptions::interchange()));
}

TYPED_TEST(ModelRecordCoding, WritesEveryFieldUnderItsNameInOrder) {
    using T = TypeParam;
    const auto tree = toJsonValue(Sample<T>::make(kDate));
    std::vector<std::string> names;
    for (const auto& [key, value] : tree.items()) names.emplace_back(key);
    std::vector<std::string> fields;
    std::apply([&](const auto&... f) { (fields.emplace_back(f.name), ...); }, T::jsonFields());
    EXPECT_EQ(names, fields);  // every sample field holds a value, optionals included
}

TYPED_TEST(ModelRecordCoding, EveryRequiredMemberIsDemandedAndOptionalsMayBeMissingOrNull) {
    using T = TypeParam;
    const auto full = parseJson(encodeJson(Sample<T>::make(kDate)));
    const auto optional = optionalMembers<T>();
    for (const auto& [key, value] : full.items()) {
        auto missing = full;
        missing.erase(key);
        auto null = full;
        null[key] = nullptr;
        const auto missingError = decodeError<T>(missing.dump().c_str());
        const auto nullError = decodeError<T>(null.dump().c_str());
        if (optional.count(std::string(key))) {
            EXPECT_FALSE(missingError) << key;
            EXPECT_FALSE(nullError) << key;
        } else {
            ASSERT_TRUE(missingError) << key;
            EXPECT_EQ(missingError->kind(), Kind::keyNotFound) << key;
            EXPECT_EQ(missingError->path(), std::string(key));
            ASSERT_TRUE(nullError) << key;
            EXPECT_EQ(nullError->kind(), Kind::valueNotFound) << key;
            EXPECT_EQ(nullError->path(), std::string(key));
        }
    }
}

TYPED_TEST(ModelRecordCoding, EveryFieldTakesPartInEquality) {
    using T = TypeParam;
    const T value = Sample<T>::make(kDate);
    const auto full = parseJson(encodeJson(value));
    const auto optional = optionalMembers<T>();
    for (const auto& [key, member] : full.items()) {
        auto changed = full;
        ASSERT_TRUE(perturb(changed[key])) << key;
        EXPECT_FALSE(decodeJson<T>(changed.dump()) == value) << key;
        if (optional.count(std::string(key))) {
            auto absent = full;
            absent.erase(key);
            EXPECT_FALSE(decodeJson<T>(absent.dump()) == value) << key;
        }
    }
    EXPECT_TRUE(decodeJson<T>(full.dump()) == value);
}

TYPED_TEST(ModelRecordCoding, UnknownMembersAreIgnored) {
    using T = TypeParam;
    const T value = Sample<T>::make(kDate);
    auto tree = parseJson(encodeJson(value));
    tree["color"] = "red";
    tree["_0"] = {{"x", 1}};
    EXPECT_TRUE(decodeJson<T>(tree.dump()) == value);
}

TYPED_TEST(ModelRecordCoding, ANonObjectIsAWrongType) {
    for (const char* text : {"[]", "\"x\"", "1"}) {
        const auto err = decodeError<TypeParam>(text);
        ASSERT_TRUE(err) << text;
        EXPECT_EQ(err->kind(), Kind::typeMismatch);
    }
}
