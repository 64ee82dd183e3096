#pragma once
// A SettingsStore held in memory, safe for use from several threads.
#include <map>
#include <mutex>

#include "settings/SettingsStore.hpp"

namespace pelisk {

class InMemorySettingsStore final : public SettingsStore {
public:
    std::optional<SettingsValue> value(std::string_view key) const override;
    void setValue(std::string_view key, SettingsValue value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, SettingsValue, std::less<>> values_;
};

}  // namespace pelisk
