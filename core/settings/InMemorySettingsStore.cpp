/*
 * Keeps settings in an ordered map, with one mutex held for the whole of each read, write or
 * removal.
 */
#include "settings/InMemorySettingsStore.hpp"

namespace pelisk {

std::optional<SettingsValue> InMemorySettingsStore::value(std::string_view key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    // The copy is made before the guard unlocks, so a later write cannot change what the caller
    // holds.
    return found->second;
}

void InMemorySettingsStore::setValue(std::string_view key, SettingsValue value) {
    std::lock_guard<std::mutex> guard(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemorySettingsStore::remove(std::string_view key) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = values_.find(key);
    if (found != values_.end()) values_.erase(found);
}

}  // namespace pelisk
