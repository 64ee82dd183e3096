#include "json/Json.hpp"

#include <vector>

#include "base/Bytes.hpp"

namespace pelisk {
namespace {

nlohmann::json sortedCopy(const nlohmann::ordered_json& in) {
    // Depth is bounded by what our encoders write, so recursion is fine here.
    if (in.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, value] : in.items()) out[key] = sortedCopy(value);
        return out;
    }
    if (in.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& value : in) out.push_back(sortedCopy(value));
        return out;
    }
    if (in.is_string()) return in.get<std::string>();
    if (in.is_boolean()) return in.get<bool>();
    if (in.is_number_unsigned()) return in.get<std::uint64_t>();
    if (in.is_number_integer()) return in.get<std::int64_t>();
    if (in.is_number_float()) return in.get<double>();
    return nullptr;
}

template <class Json>
std::string dump(const Json& tree, const JsonWriteOptions& options) {
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the write.
    return tree.dump(options.pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Iterative: parsed input may nest far deeper than the stack allows.
template <class Json>
void wipeStrings(Json& tree) {
    std::vector<Json*> pending{&tree};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            secureWipe(node->template get_ref<std::string&>());
        } else if (node->is_structured()) {
            for (auto& child : *node) pending.push_back(&child);
        }
    }
}

}  // namespace

nlohmann::json parseJson(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        // The library's message quotes the input near the fault, which may be secret.
        throw JsonError(JsonError::Kind::dataCorrupted, "", "The given data was not valid JSON.");
    }
}

std::string serializeJson(const nlohmann::ordered_json& tree, const JsonWriteOptions& options) {
    std::string text;
    if (options.sortKeys) {
        auto sorted = sortedCopy(tree);
        text = dump(sorted, options);
        wipeStrings(sorted);
    } else {
        text = dump(tree, options);
    }
    if (options.escapeSlashes) {
        // Outside strings JSON text holds no "/", so every one is inside a string.
        std::string escaped;
        escaped.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        secureWipe(text);
        text = std::move(escaped);
    }
    return text;
}

void wipeJsonStrings(nlohmann::json& tree) { wipeStrings(tree); }
void wipeJsonStrings(nlohmann::ordered_json& tree) { wipeStrings(tree); }

}  // namespace pelisk
