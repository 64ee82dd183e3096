#pragma once
// The applications the import assistant can drive to a password export: the
// desktop's password tool and the browsers, in a fixed catalogue. A source is
// installed when one of its desktop entries (`<id>.desktop`) is found in
// $XDG_DATA_HOME/applications or in the applications folder of a
// $XDG_DATA_DIRS entry, searched in that order as the desktop does.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelisk {

struct ExternalCredentialSource {
    enum class Kind { applePasswords, chromiumBrowser, firefoxBrowser };

    std::string id;
    std::string name;
    std::string subtitle;
    // The desktop entry found for the application.
    std::string appPath;
    // The desktop entry's id, e.g. "google-chrome".
    std::string bundleID;
    Kind kind = Kind::chromiumBrowser;
    std::optional<std::string> internalPasswordURL;
    // From the desktop entry: the command line (field codes removed) and the icon name.
    std::vector<std::string> command;
    std::string iconName;

    bool isBrowser() const { return kind != Kind::applePasswords; }
    friend bool operator==(const ExternalCredentialSource&, const ExternalCredentialSource&) = default;
};

std::string_view rawValue(ExternalCredentialSource::Kind kind);
std::optional<ExternalCredentialSource::Kind> credentialSourceKindFromRawValue(std::string_view raw);

namespace ExternalCredentialSources {

// Where desktop entries are looked for: $XDG_DATA_HOME (default
// ~/.local/share) then $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
// each with "applications" appended.
std::vector<std::filesystem::path> applicationFolders();

// The catalogue entries with an installed desktop entry, in catalogue order.
std::vector<ExternalCredentialSource> discoverInstalled();
std::vector<ExternalCredentialSource> discoverInstalled(const std::vector<std::filesystem::path>& folders);

// The Exec line of a desktop entry split into words, field codes (%u, %F ...)
// dropped and quoting undone; empty when there is none.
std::vector<std::string> commandOfDesktopEntry(const std::string& content);

}  // namespace ExternalCredentialSources

}  // namespace pelisk
