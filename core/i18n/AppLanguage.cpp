/*
 * Maps the interface languages to their codes and names, and picks one from the user's
 * environment. Detection runs in two steps: preferredLanguages turns the locale variables into a
 * cleaned, ordered list, and detectPreferred returns the first entry that match accepts. The names
 * come from one constant table indexed by the enum value, so the enum, that table and allCases
 * have to change together.
 */
#include "i18n/AppLanguage.hpp"

#include <algorithm>
#include <cstdlib>

#include "json/Json.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace {

struct LanguageInfo {
    std::string_view raw;
    std::string_view nativeName;
};

// Rows stand in the order of AppLanguage::Case, because info uses the enum value as index:
// Case::de is 2 and kInfo[2] is German. A case added without a row would be read past the end.
constexpr LanguageInfo kInfo[] = {
    {"en", "English"}, {"vi", "Tiếng Việt"}, {"de", "Deutsch"}, {"fr", "Français"},
    {"es", "Español"}, {"pt", "Português"},  {"ja", "日本語"},
};

const LanguageInfo& info(AppLanguage::Case c) {
    return kInfo[static_cast<std::size_t>(c)];
}

// "de_DE.UTF-8@euro" -> "de_DE"
std::string stripEncodingAndModifier(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of(".@")));
}

}  // namespace

const std::array<AppLanguage, 7>& AppLanguage::allCases() {
    // A case left out of this list still compiles: the free slot is filled by a default
    // AppLanguage, which is English, and the missing language can no longer be matched.
    static const std::array<AppLanguage, 7> all = {Case::en, Case::vi, Case::de, Case::fr,
                                                   Case::es, Case::pt, Case::ja};
    return all;
}

std::optional<AppLanguage> AppLanguage::fromRawValue(std::string_view raw) {
    for (AppLanguage language : allCases())
        if (language.rawValue() == raw) return language;
    return std::nullopt;
}

std::optional<AppLanguage> AppLanguage::match(std::string_view identifier) {
    const std::string lowered = text::lowercase(identifier);
    const std::string_view id(lowered);
    for (AppLanguage language : allCases()) {
        const std::string_view raw = language.rawValue();
        if (id == raw) return language;
        // The separator test keeps longer codes apart: "pt-br" has "-" after "pt" and matches,
        // while "deu" has "u" after "de" and does not. The size comparison comes first so that the
        // index stays in range.
        if (id.size() > raw.size() && id.substr(0, raw.size()) == raw &&
            (id[raw.size()] == '-' || id[raw.size()] == '_'))
            return language;
    }
    return std::nullopt;
}

// The user's order wins over the picker order: {"ko_KR", "fr_CA", "en"} gives French, as Korean
// matches nothing.
AppLanguage AppLanguage::detectPreferred(const std::vector<std::string>& identifiers) {
    for (const std::string& identifier : identifiers)
        if (const auto language = match(identifier)) return *language;
    return Case::en;
}

AppLanguage AppLanguage::detectSystemPreferred() {
    return detectPreferred(systemPreferredLanguages());
}

std::vector<std::string> AppLanguage::preferredLanguages(const Environment& env) {
    std::vector<std::string> out;
    // Cuts the encoding before the tests, so "C.UTF-8" is skipped like "C", and "de_DE.UTF-8"
    // counts as a duplicate of "de_DE". A repeated entry keeps its first, more wanted place.
    const auto add = [&out](std::string_view entry) {
        std::string id = stripEncodingAndModifier(entry);
        if (id.empty() || id == "C" || id == "POSIX") return;
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    };
    if (const auto list = env("LANGUAGE")) {
        std::string_view rest = *list;
        // The exit test sits after add so that the last piece, which has no colon behind it, is
        // still taken. Empty pieces, as in "de::en", are dropped by add.
        while (true) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const auto value = env(name)) add(*value);
    return out;
}

std::vector<std::string> AppLanguage::systemPreferredLanguages() {
    return preferredLanguages([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

std::string_view AppLanguage::rawValue() const {
    return info(case_).raw;
}

std::string_view AppLanguage::nativeName() const {
    return info(case_).nativeName;
}

std::string AppLanguage::shortCode() const {
    return text::uppercase(rawValue());
}

std::string AppLanguage::pickerTitle() const {
    return shortCode() + " \u00B7 " + std::string(nativeName());
}

void toJson(JsonWriter& w, const AppLanguage& v) {
    w.write(std::string(v.rawValue()));
}

void fromJson(const JsonReader& r, AppLanguage& out) {
    out = r.rawValue(AppLanguage::fromRawValue, "AppLanguage");
}

}  // namespace pelisk
