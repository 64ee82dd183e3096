#include "i18n/AppLanguage.hpp"

#include <gtest/gtest.h>

#include <map>

#include "json/Json.hpp"

using namespace pelisk;
using L = AppLanguage::Case;

TEST(AppLanguage, CasesInPickerOrder) {
    std::string titles;
    for (AppLanguage language : AppLanguage::allCases()) titles += language.pickerTitle() + "|";
    EXPECT_EQ(titles,
              "EN \u00B7 English|VI \u00B7 Ti\u1EBFng Vi\u1EC7t|DE \u00B7 Deutsch|FR \u00B7 "
              "Fran\u00E7ais|ES \u00B7 Espa\u00F1ol|PT \u00B7 Portugu\u00EAs|JA \u00B7 "
              "\u65E5\u672C\u8A9E|");
    EXPECT_EQ(AppLanguage(L::ja).shortCode(), "JA");
    EXPECT_EQ(AppLanguage(L::pt).locale(), "pt");
    EXPECT_EQ(AppLanguage(L::de).id(), "de");
}

TEST(AppLanguage, MatchesIdentifiers) {
    const std::pair<const char*, std::optional<AppLanguage>> cases[] = {
        {"pt-BR", L::pt},
        {"pt_PT", L::pt},
        {"PT", L::pt},
        {"en_GB", L::en},
        {"EN-us", L::en},
        {"de_DE.UTF-8", L::de},
        {"ja", L::ja},
        {"vi-VN", L::vi},
        {"zh-Hans", std::nullopt},
        {"english", std::nullopt},
        {"vietnamese", std::nullopt},
        {"", std::nullopt},
        {"e", std::nullopt},
        {"en.UTF-8", std::nullopt},
    };
    for (const auto& [identifier, expected] : cases)
        EXPECT_EQ(AppLanguage::match(identifier), expected) << identifier;
    EXPECT_EQ(AppLanguage::fromRawValue("de"), AppLanguage(L::de));
    EXPECT_EQ(AppLanguage::fromRawValue("DE"), std::nullopt);
}

TEST(AppLanguage, PreferredLanguagesFromEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> preferred;
        AppLanguage detected;
    };
    const Case cases[] = {
        {{}, {}, L::en},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}, L::de},
        {{{"LANGUAGE", "zh_CN:fr_CA:de"}, {"LANG", "de_DE.UTF-8"}}, {"zh_CN", "fr_CA", "de", "de_DE"}, L::fr},
        {{{"LANGUAGE", "zh_CN"}}, {"zh_CN"}, L::en},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "C.UTF-8"}}, {}, L::en},
        {{{"LC_ALL", "ja_JP.eucJP"}, {"LC_MESSAGES", "es_ES@euro"}, {"LANG", "pt_BR.UTF-8"}},
         {"ja_JP", "es_ES", "pt_BR"},
         L::ja},
        {{{"LANGUAGE", "::zh_TW::"}, {"LC_MESSAGES", "vi_VN.UTF-8"}, {"LANG", "vi_VN.UTF-8"}},
         {"zh_TW", "vi_VN"},
         L::vi},
    };
    for (const Case& c : cases) {
        const auto env = [&c](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        const auto preferred = AppLanguage::preferredLanguages(env);
        EXPECT_EQ(preferred, c.preferred);
        EXPECT_EQ(AppLanguage::detectPreferred(preferred), c.detected);
    }
}

TEST(AppLanguage, JsonCodesRawValue) {
    EXPECT_EQ(encodeJson(AppLanguage(L::fr)), "\"fr\"");
    EXPECT_EQ(decodeJson<AppLanguage>("\"ja\""), AppLanguage(L::ja));
    EXPECT_EQ(decodeJson<std::vector<AppLanguage>>("[\"vi\",\"en\"]"),
              (std::vector<AppLanguage>{L::vi, L::en}));
    EXPECT_THROW(decodeJson<AppLanguage>("\"FR\""), JsonError);
    EXPECT_THROW(decodeJson<AppLanguage>("3"), JsonError);
}
