#include "i18n/PLXLocalizer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/Translate.hpp"
#include "i18n/CoreFallbackTable.hpp"
#include "json/Json.hpp"
#include "model/ItemKinds.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "store/PXVaultError.hpp"
#include "tests/support/TempDir.hpp"
#include "text/Collation.hpp"
#include "text/Unicode.hpp"

using namespace pelisk;
using L = AppLanguage::Case;
namespace fs = std::filesystem;

namespace {

using TempDir = pelisk::testing::TempDir;

const std::vector<std::string> kZhThenFr = {"zh-Hans", "fr-CA"};

}  // namespace

TEST(PLXLocalizer, StartLanguageFromStoredValueOrPreferredLanguages) {
    struct Case {
        std::optional<SettingsValue> stored;
        std::vector<std::string> preferred;
        AppLanguage expected;
    };
    const Case cases[] = {
        {std::string("de"), kZhThenFr, L::de},
        {std::string("ja"), {}, L::ja},
        {std::string("DE"), kZhThenFr, L::fr},
        {std::string("german"), kZhThenFr, L::fr},
        {std::string(""), kZhThenFr, L::fr},
        {std::int64_t{2}, kZhThenFr, L::fr},
        {std::nullopt, kZhThenFr, L::fr},
        {std::nullopt, {"zh-Hans"}, L::en},
        {std::nullopt, {}, L::en},
    };
    TempDir empty;
    for (const Case& c : cases) {
        auto settings = std::make_shared<InMemorySettingsStore>();
        if (c.stored) settings->setValue(PLXLocalizer::userDefaultsKey, *c.stored);
        PLXLocalizer localizer(settings, empty.path(), c.preferred);
        EXPECT_EQ(localizer.language(), c.expected);
        // The start language is never written back.
        if (!c.stored)
            EXPECT_FALSE(settings->contains(PLXLocalizer::userDefaultsKey));
        else
            EXPECT_EQ(settings->value(PLXLocalizer::userDefaultsKey), c.stored);
    }
}

TEST(PLXLocalizer, PersistDecidesWhetherThePreferenceChanges) {
    TempDir empty;
    auto settings = std::make_shared<InMemorySettingsStore>();
    settings->setString(PLXLocalizer::userDefaultsKey, "de");
    PLXLocalizer localizer(settings, empty.path(), {});
    localizer.setLanguage(L::ja, false);
    EXPECT_EQ(localizer.language(), AppLanguage(L::ja));
    EXPECT_EQ(settings->string(PLXLocalizer::userDefaultsKey), "de");
    localizer.setLanguage(L::es, true);
    EXPECT_EQ(localizer.language(), AppLanguage(L::es));
    EXPECT_EQ(settings->string(PLXLocalizer::userDefaultsKey), "es");
}

TEST(PLXLocalizer, BuiltInTableWithoutStringTables) {
    TempDir empty;
    PLXLocalizer localizer(std::make_shared<InMemorySettingsStore>(), empty.path(), {"ja"});
    EXPECT_EQ(localizer.translate("Ghi chú mật"), "セキュアメモ");
    EXPECT_EQ(localizer.translate("Mục này không có bản dịch"), "Mục này không có bản dịch");
    EXPECT_EQ(localizer.translate(""), "");
    // A decomposed spelling of a key finds it.
    EXPECT_EQ(localizer.translate("Ghi chu\xCC\x81 ma\xCC\xA3\xCC\x82t"), "セキュアメモ");
    localizer.setLanguage(L::fr, false);
    EXPECT_EQ(localizer.translate("Đăng ký bằng Email/TK"), "Inscrit avec l\u2019e-mail");
    EXPECT_EQ(localizer.translate("Wi-Fi"), "Wi-Fi");
    localizer.setLanguage(L::de, false);
    EXPECT_EQ(localizer.translate("Wi-Fi"), "WLAN");
    localizer.setLanguage(L::vi, false);
    EXPECT_EQ(localizer.translate("Ví Crypto"), "Ví Crypto");
    // Missing folder altogether.
    PLXLocalizer noFolder(std::make_shared<InMemorySettingsStore>(), empty.path() / "nope", {"en"});
    EXPECT_EQ(noFolder.translate("Thẻ ngân hàng"), "Bank Cards");
}

TEST(PLXLocalizer, StringTableFirstThenBuiltInThenSource) {
    TempDir dir;
    dir.write("ja.json", R"({
        "Ghi chú mật": "Ghi chú mật",
        "Ví Crypto": "ウォレット",
        "Khoá ngay": "今すぐロック",
        "Trống": "",
        "Số": 3
    })");
    PLXLocalizer localizer(std::make_shared<InMemorySettingsStore>(), dir.path(), {"ja"});
    EXPECT_EQ(localizer.translate("Ví Crypto"), "ウォレット");      // table wins
    EXPECT_EQ(localizer.translate("Ghi chú mật"), "セキュアメモ");  // identity entry: built-in
    EXPECT_EQ(localizer.translate("Khoá ngay"), "今すぐロック");    // table only
    EXPECT_EQ(localizer.translate("Trống"), "Trống");               // empty value is no entry
    EXPECT_EQ(localizer.translate("Số"), "Số");                     // non-text value ignored
    EXPECT_EQ(localizer.translate("Database"), "データベース");     // built-in fills gaps

    // A table that is not a JSON object counts as no table.
    dir.write("ja.json", "{\"Ví Crypto\": ");
    localizer.setLanguage(L::ja, false);
    EXPECT_EQ(localizer.translate("Ví Crypto"), "暗号資産ウォレット");
    dir.write("ja.json", "[\"Ví Crypto\"]");
    localizer.setLanguage(L::ja, false);
    EXPECT_EQ(localizer.translate("Ví Crypto"), "暗号資産ウォレット");
}

TEST(PLXLocalizer, TablesReloadOnEverySwitchAndFolderChange) {
    TempDir first;
    TempDir second;
    PLXLocalizer localizer(std::make_shared<InMemorySettingsStore>(), first.path(), {"en"});
    EXPECT_EQ(localizer.translate("Khoá ngay"), "Khoá ngay");
    first.write("en.json", R"({"Khoá ngay": "Lock now"})");
    EXPECT_EQ(localizer.translate("Khoá ngay"), "Khoá ngay");  // read at the switch only
    localizer.setLanguage(L::en, false);
    EXPECT_EQ(localizer.translate("Khoá ngay"), "Lock now");
    second.write("en.json", R"({"Khoá ngay": "Lock"})");
    localizer.setStringsDirectory(second.path());
    EXPECT_EQ(localizer.stringsDirectory(), second.path());
    EXPECT_EQ(localizer.translate("Khoá ngay"), "Lock");
}

TEST(PLXLocalizer, ShippedTablesCoverTheBuiltInTexts) {
    const fs::path shipped = fs::path(PELISK_SOURCE_DIR) / "resources" / "strings";
    EXPECT_FALSE(fs::exists(shipped / "vi.json"));
    const char* const extra[] = {"Mới cập nhật",      "Tên A → Z",         "Ưu tiên Yêu thích",
                                 "1-Click Mở Panel",  "1-Click SSH",       "1-Click Kết nối DB",
                                 "1-Click Đăng nhập", "1-Click Vào Wi-Fi", "Kết nối DB",
                                 "Vào Wi-Fi",         "Đăng nhập"};
    std::vector<std::string> englishKeys;
    for (AppLanguage language : AppLanguage::allCases()) {
        if (language == AppLanguage(L::vi)) continue;
        const auto table = StringTable::load(shipped / (std::string(language.rawValue()) + ".json"));
        ASSERT_TRUE(table) << language.rawValue();
        const StringTable* builtIn = coreFallbackTable(language);
        ASSERT_TRUE(builtIn);
        EXPECT_EQ(builtIn->size(), 18u);
        for (const char* key : {"Website & App", "Ghi chú mật", "Quản lý Tên miền/DNS tại"}) {
            ASSERT_TRUE(table->find(key)) << language.rawValue() << " " << key;
            EXPECT_EQ(*table->find(key), *builtIn->find(key)) << language.rawValue() << " " << key;
        }
        for (const char* key : extra) EXPECT_TRUE(table->find(key)) << language.rawValue() << " " << key;
        // Every language translates the same texts.
        std::ifstream in(shipped / (std::string(language.rawValue()) + ".json"));
        std::ostringstream content;
        content << in.rdbuf();
        const JsonValue tree = parseJson(content.str());
        std::vector<std::string> keys;
        for (const auto& item : tree.items()) {
            keys.emplace_back(item.key());
            // Keys are the program's source texts, composed; every value is a
            // text, or plural forms with at least the "other" one.
            EXPECT_EQ(text::nfc(item.key()), std::string(item.key())) << language.rawValue();
            auto isText = [](const JsonValue& v) {
                return v.is_string() && !v.get_ref<const ZeroingString&>().empty();
            };
            const JsonValue& value = item.value();
            const bool plural = value.is_object() && value.contains("other");
            if (plural) {
                for (const auto& form : value.items()) EXPECT_TRUE(isText(form.value())) << item.key();
            }
            EXPECT_TRUE(isText(value) || plural) << language.rawValue() << " " << item.key();
        }
        if (englishKeys.empty()) englishKeys = keys;
        EXPECT_EQ(keys, englishKeys) << language.rawValue();
        EXPECT_EQ(table->size(), keys.size()) << language.rawValue();
    }
    EXPECT_EQ(coreFallbackTable(L::vi), nullptr);
}

TEST(PLXLocalizer, ConcurrentSwitchingAndTranslating) {
    TempDir empty;
    PLXLocalizer localizer(std::make_shared<InMemorySettingsStore>(), empty.path(), {"en"});
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string s = localizer.translate("Ghi chú mật");
                if (s != "Secure Notes" && s != "Sichere Notizen" && s != "Ghi chú mật") ++bad;
            }
        });
    for (int i = 0; i < 300; ++i)
        localizer.setLanguage(i % 3 == 0 ? L::en : (i % 3 == 1 ? L::de : L::vi), false);
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(PLXLocalizer, SharedInstanceDrivesTranslateHookAndCollation) {
    PLXLocalizer& shared = PLXLocalizer::shared();
    const AppLanguage savedLanguage = shared.language();
    const fs::path savedFolder = shared.stringsDirectory();
    const auto savedPreference = standardSettingsStore()->value(PLXLocalizer::userDefaultsKey);
    TempDir empty;
    shared.setStringsDirectory(empty.path());

    shared.setLanguage(L::ja, false);
    EXPECT_EQ(translateText("Ghi chú mật"), "セキュアメモ");
    EXPECT_EQ(PLXLocalizer::tr("Server / VPS"), "サーバー / VPS");
    shared.setLanguage(L::vi, false);
    EXPECT_EQ(text::collationLocale(), "vi");
    EXPECT_EQ(translateText("Ghi chú mật"), "Ghi chú mật");
    EXPECT_EQ(text::compareCaseInsensitive("đa", "dz"), std::weak_ordering::greater);
    EXPECT_EQ(standardSettingsStore()->value(PLXLocalizer::userDefaultsKey), savedPreference);

    shared.setStringsDirectory(savedFolder);
    shared.setLanguage(savedLanguage, false);
    EXPECT_EQ(text::collationLocale(), savedLanguage.locale());
}

TEST(PLXLocalizer, CollationStaysOnTheActiveLanguageUnderConcurrentSwitches) {
    PLXLocalizer& shared = PLXLocalizer::shared();
    const AppLanguage savedLanguage = shared.language();
    const fs::path savedFolder = shared.stringsDirectory();
    TempDir empty;
    shared.setStringsDirectory(empty.path());
    int mismatches = 0;
    for (int round = 0; round < 400 && mismatches == 0; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> switchers;
        for (AppLanguage language : {AppLanguage(L::de), AppLanguage(L::vi), AppLanguage(L::ja)})
            switchers.emplace_back([&shared, &ready, language] {
                ++ready;
                while (ready.load() < 3) {
                }
                shared.setLanguage(language, false);
            });
        for (auto& t : switchers) t.join();
        if (text::collationLocale() != shared.language().locale()) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    shared.setStringsDirectory(savedFolder);
    shared.setLanguage(savedLanguage, false);
}

TEST(PLXLocalizer, CategoryAndRelationNamesFollowTheActiveLanguage) {
    PLXLocalizer& shared = PLXLocalizer::shared();
    const AppLanguage savedLanguage = shared.language();
    const fs::path savedFolder = shared.stringsDirectory();
    TempDir empty;
    const fs::path shipped = fs::path(PELISK_SOURCE_DIR) / "resources" / "strings";
    std::vector<VaultItemCategory> categories;
    for (int i = 0; i <= static_cast<int>(VaultItemCategory::secureNote); ++i)
        categories.push_back(static_cast<VaultItemCategory>(i));
    std::vector<DependencyRelationKind> relations;
    for (int i = 0; i <= static_cast<int>(DependencyRelationKind::dnsManagedBy); ++i)
        relations.push_back(static_cast<DependencyRelationKind>(i));

    shared.setStringsDirectory(empty.path());
    shared.setLanguage(L::vi, false);
    std::vector<std::string> sources;
    for (VaultItemCategory c : categories) sources.push_back(displayName(c));
    for (DependencyRelationKind k : relations) sources.push_back(label(k));
    EXPECT_EQ(sources.front(), "Website & App");
    EXPECT_EQ(sources.back(), "Quản lý Tên miền/DNS tại");

    for (const fs::path& folder : {empty.path(), shipped}) {
        shared.setStringsDirectory(folder);
        for (AppLanguage language : AppLanguage::allCases()) {
            if (language == AppLanguage(L::vi)) continue;
            shared.setLanguage(language, false);
            const StringTable* builtIn = coreFallbackTable(language);
            std::size_t i = 0;
            for (VaultItemCategory c : categories) {
                const std::string* expected = builtIn->find(sources[i++]);
                ASSERT_TRUE(expected) << sources[i - 1];
                EXPECT_EQ(displayName(c), *expected) << language.rawValue() << " " << folder;
            }
            for (DependencyRelationKind k : relations) {
                const std::string* expected = builtIn->find(sources[i++]);
                ASSERT_TRUE(expected) << sources[i - 1];
                EXPECT_EQ(label(k), *expected) << language.rawValue() << " " << folder;
            }
        }
    }
    shared.setLanguage(L::ja, false);
    EXPECT_EQ(displayName(VaultItemCategory::secureNote), "セキュアメモ");
    shared.setLanguage(L::fr, false);
    EXPECT_EQ(label(DependencyRelationKind::registeredWithEmail), "Inscrit avec l\u2019e-mail");

    shared.setStringsDirectory(savedFolder);
    shared.setLanguage(savedLanguage, false);
}

TEST(PLXLocalizer, SharedInstancePersistsToTheCurrentStandardStore) {
    PLXLocalizer& shared = PLXLocalizer::shared();
    const AppLanguage savedLanguage = shared.language();
    const auto savedStore = standardSettingsStore();
    // The program installs its own store after the localizer was first used.
    auto installed = std::make_shared<InMemorySettingsStore>();
    setStandardSettingsStore(installed);
    shared.setLanguage(L::pt, true);
    EXPECT_EQ(installed->string(PLXLocalizer::userDefaultsKey), "pt");
    setStandardSettingsStore(savedStore);
    shared.setLanguage(savedLanguage, false);
}

TEST(PLXLocalizer, StringsFolderFromEnvironment) {
    const char* saved = std::getenv("PELISK_STRINGS_DIR");
    const std::optional<std::string> savedValue = saved ? std::optional<std::string>(saved) : std::nullopt;
    TempDir dir;
    dir.write("de.json", R"({"Khoá ngay": "Jetzt sperren"})");
    setenv("PELISK_STRINGS_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(PLXLocalizer::defaultStringsDirectory(), dir.path());
    PLXLocalizer localizer(std::make_shared<InMemorySettingsStore>(), PLXLocalizer::defaultStringsDirectory(),
                           {"de-AT"});
    EXPECT_EQ(localizer.translate("Khoá ngay"), "Jetzt sperren");
    setenv("PELISK_STRINGS_DIR", "", 1);
    EXPECT_NE(PLXLocalizer::defaultStringsDirectory(), fs::path());
    EXPECT_NE(PLXLocalizer::defaultStringsDirectory(), dir.path());
    if (savedValue)
        setenv("PELISK_STRINGS_DIR", savedValue->c_str(), 1);
    else
        unsetenv("PELISK_STRINGS_DIR");
}

TEST(StringTable, PluralFormsFollowTheLanguagesRules) {
    const auto table = StringTable::fromJson(R"({
        "%lld kết quả": {"one": "%lld match", "other": "%lld matches"},
        "%lld mục": {"one": "%lld item"},
        "Đóng": "Close"
    })");
    ASSERT_TRUE(table);
    struct Case {
        const char* language;
        long long count;
        const char* form;
    };
    const Case cases[] = {
        {"en", 1, "%lld match"},    {"en", 2, "%lld matches"},
        {"en", 0, "%lld matches"},  {"fr", 0, "%lld match"},    // French counts 0 with 1
        {"fr", 2, "%lld matches"},  {"ja", 1, "%lld matches"},  // one form only: "other"
        {"pt_BR", 1, "%lld match"},
    };
    for (const Case& c : cases) {
        const std::string* form = table->findPlural("%lld kết quả", c.count, c.language);
        ASSERT_TRUE(form) << c.language << " " << c.count;
        EXPECT_EQ(*form, c.form) << c.language << " " << c.count;
    }
    EXPECT_EQ(*table->find("%lld kết quả"), "%lld matches") << "a plain lookup gives the other form";
    EXPECT_EQ(table->find("%lld mục"), nullptr) << "plural forms without 'other' are left out";
    EXPECT_EQ(*table->findPlural("Đóng", 3, "en"), "Close")
        << "a text without forms is the same for every count";
}

TEST(StringTable, ShippedTextsUseTheLinuxWording) {
    // The other platform's words, in the source texts and in every translation.
    const char* const foreign[] = {"máy Mac", "⌘", "Secure Enclave", "Touch ID", "macOS"};
    const fs::path shipped = fs::path(PELISK_SOURCE_DIR) / "resources" / "strings";
    for (AppLanguage language : AppLanguage::allCases()) {
        if (language == AppLanguage(L::vi)) continue;
        const auto table = StringTable::load(shipped / (std::string(language.rawValue()) + ".json"));
        ASSERT_TRUE(table);
        for (const auto& [key, value] : table->entries())
            for (const char* word : foreign) {
                EXPECT_EQ(key.find(word), std::string::npos) << language.rawValue() << " key " << key;
                EXPECT_EQ(value.find(word), std::string::npos)
                    << language.rawValue() << " " << key << " => " << value;
            }
    }
}

// The store's fixed messages reach the screens as they are; every shipped
// language has them, so an English unlock screen never shows them in Vietnamese.
TEST(StringTable, ShippedTablesTranslateTheStoresFixedMessages) {
    const fs::path shipped = fs::path(PELISK_SOURCE_DIR) / "resources" / "strings";
    const PXVaultError errors[] = {
        PXVaultError::invalidVaultFormat(), PXVaultError::vaultLocked(), PXVaultError::invalidCredentials(),
        PXVaultError::decoyMatchesPrimaryPassword(), PXVaultError::vaultFileMissing()};
    for (AppLanguage language : AppLanguage::allCases()) {
        if (language == AppLanguage(L::vi)) continue;
        const auto table = StringTable::load(shipped / (std::string(language.rawValue()) + ".json"));
        ASSERT_TRUE(table) << language.rawValue();
        for (const auto& error : errors)
            EXPECT_TRUE(table->find(error.errorDescription()))
                << language.rawValue() << " " << error.errorDescription();
    }
}
