/*
 * Turns the variant a back end returns into the type the caller asks for, and holds the
 * process-wide store. Each typed reader calls value() once and tries the kinds it accepts in turn,
 * passing text to a strict parser where it converts. The mutex here covers only reading and
 * replacing the shared pointer, not calls made on the store.
 */
#include "settings/SettingsStore.hpp"

#include <charconv>
#include <mutex>

#include "settings/InMemorySettingsStore.hpp"
#include "text/Unicode.hpp"

namespace pelisk {
namespace {

std::optional<std::int64_t> parseInteger(std::string_view s) {
    // from_chars takes "-" but not "+"; one sign at most.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this check "+-5" would read as -5, because from_chars accepts the minus that is
        // left.
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a number in range: "12px" stops early, " 12" fails at the blank and a
    // value beyond 64 bits overflows, so each gives nothing.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<bool> parseBoolean(std::string_view s) {
    const std::string lower = text::lowercase(s);
    if (lower == "true" || lower == "yes" || lower == "1") return true;
    if (lower == "false" || lower == "no" || lower == "0") return false;
    return std::nullopt;
}

struct Standard {
    std::mutex mutex;
    std::shared_ptr<SettingsStore> store = std::make_shared<InMemorySettingsStore>();
};

Standard& standard() {
    // Built on the first call, and the language makes that safe when several threads arrive at
    // once.
    static Standard s;
    return s;
}

}  // namespace

std::optional<std::string> SettingsStore::string(std::string_view key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&*v)) return parseInteger(*s);
    return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
    // Text is stricter than integers: the integer 2 reads as true, the text "2" as absent.
    if (const auto* s = std::get_if<std::string>(&*v)) return parseBoolean(*s);
    return std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::stringList(std::string_view key) const {
    const auto v = value(key);
    if (!v) return std::nullopt;
    if (const auto* l = std::get_if<std::vector<std::string>>(&*v)) return *l;
    return std::nullopt;
}

std::shared_ptr<SettingsStore> standardSettingsStore() {
    Standard& s = standard();
    std::lock_guard<std::mutex> guard(s.mutex);
    // The caller gets shared ownership, so a store replaced meanwhile lives on until its last user
    // lets go.
    return s.store;
}

void setStandardSettingsStore(std::shared_ptr<SettingsStore> store) {
    Standard& s = standard();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Null installs a fresh empty store, so standardSettingsStore() never returns null.
    s.store = store ? std::move(store) : std::make_shared<InMemorySettingsStore>();
}

}  // namespace pelisk
