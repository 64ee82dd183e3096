#pragma once
// The process-wide translator of Vietnamese source texts. A text is looked up
// in the active language's string table (<strings folder>/<raw value>.json),
// then in the built-in table of category and relation names, and otherwise
// shown in Vietnamese. The chosen language is remembered under
// "plx.appLanguage" in the settings store.
//
// The strings folder is PELISK_STRINGS_DIR when set, else
// <executable>/../share/pelisk/strings when it exists, else the installed
// data folder.
//
// Any thread may call it; one lock guards the language and its table, and
// lookups run outside it on the table taken under it.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/AppLanguage.hpp"
#include "i18n/StringTable.hpp"
#include "settings/SettingsStore.hpp"

namespace pelisk {

class PLXLocalizer {
public:
    static constexpr std::string_view userDefaultsKey = "plx.appLanguage";

    // Created on first use with the standard settings store (read for the
    // start language; a later choice is written to the standard store of that
    // moment), the default strings folder and the system's preferred
    // languages; never released.
    // It installs itself as the model's translate hook and keeps the text
    // area's collation locale on the active language.
    static PLXLocalizer& shared();
    static std::string tr(std::string_view source);
    // The same, with %1, %2 ... of the translation replaced by values in one pass.
    static std::string tr(std::string_view source, std::initializer_list<std::string> values);

    // Start language: the stored raw value when it is exactly one of the
    // seven, else the first preferred language that matches, else en. The
    // start language is not written back.
    PLXLocalizer(std::shared_ptr<SettingsStore> settings, std::filesystem::path stringsDirectory,
                 const std::vector<std::string>& preferredLanguages);

    PLXLocalizer(const PLXLocalizer&) = delete;
    PLXLocalizer& operator=(const PLXLocalizer&) = delete;

    AppLanguage language() const;
    // Switches language and reloads its table (also for the same language);
    // with persist the raw value is then stored under userDefaultsKey.
    void setLanguage(AppLanguage language, bool persist);
    std::string translate(std::string_view source) const;

    // Where the tables are read from; setting it reloads the active table.
    std::filesystem::path stringsDirectory() const;
    void setStringsDirectory(std::filesystem::path directory);

    static std::filesystem::path defaultStringsDirectory();

private:
    struct SharedTag {};
    PLXLocalizer(SharedTag, std::shared_ptr<SettingsStore> settings, std::filesystem::path stringsDirectory,
                 const std::vector<std::string>& preferredLanguages);

    static std::shared_ptr<const StringTable> loadTable(const std::filesystem::path& directory,
                                                        AppLanguage language);

    mutable std::mutex lock_;
    AppLanguage activeLanguage_;
    std::shared_ptr<const StringTable> cachedTable_;
    std::filesystem::path stringsDirectory_;
    const std::shared_ptr<SettingsStore> settings_;
    const bool drivesProcess_ = false;
};

}  // namespace pelisk
