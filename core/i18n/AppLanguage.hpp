#pragma once
// The seven languages of the user interface, in picker order. Identified and
// coded in JSON by the raw value ("en", "vi", ...).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelisk {

class JsonReader;
class JsonWriter;

class AppLanguage {
public:
    enum class Case { en, vi, de, fr, es, pt, ja };

    constexpr AppLanguage() : case_(Case::en) {}
    constexpr AppLanguage(Case c) : case_(c) {}  // NOLINT: implicit like an enumeration

    static const std::array<AppLanguage, 7>& allCases();
    // Exactly one of the seven raw values (case-sensitive).
    static std::optional<AppLanguage> fromRawValue(std::string_view raw);
    // A language identifier: the lowered identifier equals a raw value or
    // begins with it followed by "-" or "_" (pt-BR, pt_PT and PT give pt).
    static std::optional<AppLanguage> match(std::string_view identifier);
    // The first of the user's preferred languages that match() accepts, else en.
    static AppLanguage detectSystemPreferred();
    static AppLanguage detectPreferred(const std::vector<std::string>& identifiers);

    // The user's preferred languages, most wanted first: the entries of
    // LANGUAGE (a colon list), then LC_ALL, LC_MESSAGES and LANG; the encoding
    // and modifier are cut ("de_DE.UTF-8" gives "de_DE"), C and POSIX skipped.
    using Environment = std::function<std::optional<std::string>(const char*)>;
    static std::vector<std::string> systemPreferredLanguages();
    static std::vector<std::string> preferredLanguages(const Environment& env);

    Case kind() const { return case_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view nativeName() const;
    std::string shortCode() const;    // EN, VI, ...
    std::string pickerTitle() const;  // "DE · Deutsch"
    // Locale identifier for collation and the windows: the raw value.
    std::string_view locale() const { return rawValue(); }

    friend bool operator==(AppLanguage a, AppLanguage b) { return a.case_ == b.case_; }

private:
    Case case_;
};

void toJson(JsonWriter& w, const AppLanguage& v);
void fromJson(const JsonReader& r, AppLanguage& out);

}  // namespace pelisk
