/*
 * Translates interface texts into the active language and lets that language change at run time.
 * The language, the strings directory and the loaded table are guarded by one mutex and change
 * together; translate takes copies under the lock and searches outside it. A text is sought in the
 * loaded table, then in the built-in one, and is returned unchanged when neither has it. The
 * instance behind shared() also sets the process-wide collation and serves the translate hook,
 * which other instances leave alone.
 */
#include "i18n/PLXLocalizer.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/MessageTemplate.hpp"
#include "base/Translate.hpp"
#include "i18n/CoreFallbackTable.hpp"
#include "text/Collation.hpp"
#include "text/Unicode.hpp"

#ifndef PELISK_STRINGS_INSTALL_DIR
#define PELISK_STRINGS_INSTALL_DIR "/usr/local/share/pelisk/strings"
#endif

namespace pelisk {
namespace {

// A stored choice counts only when it is exactly one of the known raw values; a missing or unknown
// one falls through to the user's preferred languages.
AppLanguage startLanguage(const SettingsStore* settings, const std::vector<std::string>& preferredLanguages) {
    if (settings) {
        if (const auto stored = settings->string(PLXLocalizer::userDefaultsKey))
            if (const auto language = AppLanguage::fromRawValue(*stored)) return *language;
    }
    return AppLanguage::detectPreferred(preferredLanguages);
}

// Reads the Linux link to the running program. On failure the path is empty, which
// defaultStringsDirectory takes as a sign to skip the search beside the program.
std::filesystem::path executableDirectory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

// Looks the text up in the active table, then the built-in one; nullptr when neither has it.
const std::string* lookUp(const StringTable* table, AppLanguage language, std::string_view source) {
    if (table) {
        const std::string* found = table->find(source);
        // An entry that merely repeats its source counts as untranslated, so a file mapping "Ghi
        // chú mật" to itself still lets English fall back to "Secure Notes".
        if (found && *found != source) return found;
    }
    if (const StringTable* core = coreFallbackTable(language)) return core->find(source);
    return nullptr;
}

}  // namespace

// Members are initialised in the order the class declares them, so activeLanguage_ must be
// declared before settings_; otherwise startLanguage would read a pointer that has already been
// moved from.
PLXLocalizer::PLXLocalizer(std::shared_ptr<SettingsStore> settings, std::filesystem::path stringsDirectory,
                           const std::vector<std::string>& preferredLanguages)
    : activeLanguage_(startLanguage(settings.get(), preferredLanguages)),
      stringsDirectory_(std::move(stringsDirectory)),
      settings_(std::move(settings)) {
    cachedTable_ = loadTable(stringsDirectory_, activeLanguage_);
}

PLXLocalizer::PLXLocalizer(SharedTag, std::shared_ptr<SettingsStore> settings,
                           std::filesystem::path stringsDirectory,
                           const std::vector<std::string>& preferredLanguages)
    : activeLanguage_(startLanguage(settings.get(), preferredLanguages)),
      stringsDirectory_(std::move(stringsDirectory)),
      settings_(std::move(settings)),
      drivesProcess_(true) {
    cachedTable_ = loadTable(stringsDirectory_, activeLanguage_);
    text::setCollationLocale(std::string(activeLanguage_.locale()));
}

PLXLocalizer& PLXLocalizer::shared() {
    // The static initialiser runs once, even when several threads arrive together. The object is
    // created with new and not deleted here, because the hook keeps the raw pointer and may be
    // called late in the program's exit.
    static PLXLocalizer* instance = [] {
        auto* created = new PLXLocalizer(SharedTag{}, standardSettingsStore(), defaultStringsDirectory(),
                                         AppLanguage::systemPreferredLanguages());
        setTranslateHook([created](std::string_view source) { return created->translate(source); });
        return created;
    }();
    return *instance;
}

std::string PLXLocalizer::tr(std::string_view source) {
    return shared().translate(source);
}

std::string PLXLocalizer::tr(std::string_view source, std::initializer_list<std::string> values) {
    shared();  // installs the translate hook the filling goes through
    return fillMessage(source, values);
}

AppLanguage PLXLocalizer::language() const {
    std::lock_guard<std::mutex> guard(lock_);
    return activeLanguage_;
}

void PLXLocalizer::setLanguage(AppLanguage language, bool persist) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        activeLanguage_ = language;
        cachedTable_ = loadTable(stringsDirectory_, language);
        // Under the lock, so concurrent switches leave collation on the language that won.
        if (drivesProcess_) text::setCollationLocale(std::string(language.locale()));
    }
    // Saving happens after the lock is released, so a slow store does not hold up translate.
    // Without persist the switch lasts only as long as this instance.
    if (!persist) return;
    // The shared instance writes to whichever store the program has installed by now.
    const std::shared_ptr<SettingsStore> store = drivesProcess_ ? standardSettingsStore() : settings_;
    if (store) store->setString(userDefaultsKey, std::string(language.rawValue()));
}

std::string PLXLocalizer::translate(std::string_view source) const {
    AppLanguage language;
    std::shared_ptr<const StringTable> table;
    {
        std::lock_guard<std::mutex> guard(lock_);
        language = activeLanguage_;
        // The copied shared_ptr keeps this table alive if another thread switches language
        // meanwhile; the pointers lookUp returns may point into it.
        table = cachedTable_;
    }
    if (!table && !coreFallbackTable(language)) return std::string(source);
    if (const std::string* found = lookUp(table.get(), language, source)) return *found;
    // Keys are stored composed; a decomposed spelling of a key still finds it.
    const bool ascii = std::all_of(source.begin(), source.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII text is already composed, so the retry would find nothing new. With "ạ" typed as
    // "a" plus a combining dot below, "Mạng xã hội" misses at first and is found once composed.
    if (!ascii) {
        const std::string composed = text::nfc(source);
        if (composed != source)
            if (const std::string* found = lookUp(table.get(), language, composed)) return *found;
    }
    return std::string(source);
}

// Returns a copy, since a reference would be read after the lock is gone.
std::filesystem::path PLXLocalizer::stringsDirectory() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stringsDirectory_;
}

// Reloads at once, so the table never belongs to the previous directory; the language stays as it
// was.
void PLXLocalizer::setStringsDirectory(std::filesystem::path directory) {
    std::lock_guard<std::mutex> guard(lock_);
    stringsDirectory_ = std::move(directory);
    cachedTable_ = loadTable(stringsDirectory_, activeLanguage_);
}

std::filesystem::path PLXLocalizer::defaultStringsDirectory() {
    // An empty variable counts as unset. A set one is taken without checking that the directory
    // exists.
    if (const char* env = std::getenv("PELISK_STRINGS_DIR"); env && *env) return env;
    const auto exeDir = executableDirectory();
    if (!exeDir.empty()) {
        // For a program at /opt/pelisk/bin/app this gives /opt/pelisk/share/pelisk/strings, so a
        // moved installation finds its own texts. The error_code form makes an unreadable path
        // count as absent instead of throwing.
        const auto beside = exeDir.parent_path() / "share" / "pelisk" / "strings";
        std::error_code error;
        if (std::filesystem::is_directory(beside, error)) return beside;
    }
    return PELISK_STRINGS_INSTALL_DIR;
}

// Takes no lock itself, so it can be called with the mutex held. An empty directory means no file
// is wanted and leaves only the built-in texts; otherwise German, for example, is read from
// "de.json".
std::shared_ptr<const StringTable> PLXLocalizer::loadTable(const std::filesystem::path& directory,
                                                           AppLanguage language) {
    if (directory.empty()) return nullptr;
    return StringTable::load(directory / (std::string(language.rawValue()) + ".json"));
}

}  // namespace pelisk
