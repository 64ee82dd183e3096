#pragma once
// One language's string table: a JSON object that maps Vietnamese source
// texts to their translation, e.g. {"Ghi chú mật": "Secure Notes"}. Keys are
// compared in canonical composition (NFC).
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
public:
    // The table in `file`; nothing when the file is missing or is not a JSON
    // object. Members whose value is not a non-empty text are left out.
    static std::shared_ptr<const StringTable> load(const std::filesystem::path& file);
    static std::shared_ptr<const StringTable> fromJson(std::string_view json);
    static std::shared_ptr<const StringTable> fromEntries(
        const std::vector<std::pair<std::string_view, std::string_view>>& entries);

    // The translation of `source` (expected in NFC), if the table has one.
    const std::string* find(std::string_view source) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

}  // namespace pelisk
