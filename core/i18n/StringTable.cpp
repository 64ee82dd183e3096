#include "i18n/StringTable.hpp"

#include <fstream>
#include <sstream>

#include "json/Json.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

std::shared_ptr<const StringTable> StringTable::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return nullptr;
    return fromJson(content.str());
}

std::shared_ptr<const StringTable> StringTable::fromJson(std::string_view json) {
    JsonValue tree;
    try {
        tree = parseJson(json);
    } catch (const JsonError&) {
        return nullptr;
    }
    if (!tree.is_object()) return nullptr;
    auto table = std::make_shared<StringTable>();
    for (const auto& [key, value] : tree.items()) {
        if (!value.is_string()) continue;
        const auto& translation = value.get_ref<const ZeroingString&>();
        if (translation.empty()) continue;
        table->entries_.insert_or_assign(text::nfc(key), std::string(translation));
    }
    return table;
}

std::shared_ptr<const StringTable> StringTable::fromEntries(
    const std::vector<std::pair<std::string_view, std::string_view>>& entries) {
    auto table = std::make_shared<StringTable>();
    for (const auto& [key, value] : entries) table->entries_.insert_or_assign(text::nfc(key), value);
    return table;
}

const std::string* StringTable::find(std::string_view source) const {
    const auto found = entries_.find(source);
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace pelisk
