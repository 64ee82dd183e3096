#pragma once
// The program's preference store on QSettings (organisation and application
// "Pelisk"; $XDG_CONFIG_HOME/Pelisk/Pelisk.ini, ~/.config by default). A list is written as a settings
// array under its key, so that a list of one entry reads back as a list and
// not as a text, as a plain INI value would.
#include <QSettings>
#include <memory>
#include <mutex>

#include "settings/SettingsStore.hpp"

namespace pelisk {

class QSettingsStore final : public SettingsStore {
public:
    // The program's own file.
    QSettingsStore();
    // A given INI file (tests).
    explicit QSettingsStore(const QString& iniFile);

    std::optional<SettingsValue> value(std::string_view key) const override;
    void setValue(std::string_view key, SettingsValue value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace pelisk
