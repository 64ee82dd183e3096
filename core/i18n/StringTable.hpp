#pragma once
// One language's string table: a JSON object that maps Vietnamese source
// texts to their translation, e.g. {"Ghi chú mật": "Secure Notes"}. Keys are
// compared in canonical composition (NFC). A text with a count may instead map
// to its plural forms by CLDR category: {"%lld mục": {"one": "%lld item",
// "other": "%lld items"}}.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelisk {

class StringTable {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };

public:
    // The table in `file`; nothing when the file is missing or is not a JSON
    // object. Members whose value is not a non-empty text are left out.
    static std::shared_ptr<const StringTable> load(const std::filesystem::path& file);
    static std::shared_ptr<const StringTable> fromJson(std::string_view json);
    static std::shared_ptr<const StringTable> fromEntries(
        const std::vector<std::pair<std::string_view, std::string_view>>& entries);

    // The translation of `source` (expected in NFC), if the table has one. An
    // entry with plural forms ({"one": "%lld match", "other": "%lld matches"})
    // gives its "other" form here.
    const std::string* find(std::string_view source) const;
    // The form of `source` for `count` in `language` (a locale name such as
    // "en" or "fr_FR"), by the language's plural rules; an entry without
    // plural forms, or without that form, gives what find() gives.
    const std::string* findPlural(std::string_view source, long long count, std::string_view language) const;
    std::size_t size() const { return entries_.size(); }
    // Every source text with its translation (for a plural entry, its "other" form).
    const std::unordered_map<std::string, std::string, Hash, std::equal_to<>>& entries() const {
        return entries_;
    }

private:
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
    // Plural category ("one", "few", "other", ...) to form, per source text.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>, Hash, std::equal_to<>>
        plurals_;
};

}  // namespace pelisk
