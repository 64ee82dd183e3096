#include "i18n/StringTable.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <fstream>
#include <memory>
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
        if (value.is_object()) {
            std::unordered_map<std::string, std::string> forms;
            for (const auto& [category, form] : value.items()) {
                if (!form.is_string()) continue;
                const auto& text = form.get_ref<const ZeroingString&>();
                if (text.empty()) continue;
                forms.insert_or_assign(std::string(category.data(), category.size()),
                                       std::string(text.data(), text.size()));
            }
            const auto other = forms.find("other");
            if (other == forms.end()) continue;
            const std::string source = text::nfc(key);
            table->entries_.insert_or_assign(source, other->second);
            table->plurals_.insert_or_assign(source, std::move(forms));
            continue;
        }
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

const std::string* StringTable::findPlural(std::string_view source, long long count,
                                           std::string_view language) const {
    const auto found = plurals_.find(source);
    if (found == plurals_.end()) return find(source);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(language).c_str());
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules) return find(source);
    std::string category;
    rules->select(static_cast<double>(count)).toUTF8String(category);
    const auto form = found->second.find(category);
    return form == found->second.end() ? find(source) : &form->second;
}

}  // namespace pelisk
