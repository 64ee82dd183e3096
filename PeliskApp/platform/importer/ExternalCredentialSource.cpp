#include "platform/importer/ExternalCredentialSource.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace pelisk {

namespace {

namespace fs = std::filesystem;
using Kind = ExternalCredentialSource::Kind;

// Chromium-family browsers all take their engine's scheme in the address bar.
constexpr const char* kChromiumPasswords = "chrome://password-manager/settings";
constexpr const char* kFirefoxLogins = "about:logins";

struct CatalogueEntry {
    const char* id;
    const char* name;
    const char* subtitle;
    // Desktop entry ids, the first one found wins (distributions name some differently).
    std::vector<const char*> desktopIDs;
    Kind kind;
    const char* passwordURL;
};

const std::vector<CatalogueEntry>& catalogue() {
    static const std::vector<CatalogueEntry> entries{
        {"apple-passwords",
         "Mật khẩu và Khóa",
         "Tự mở & kích hoạt Xuất — bạn chỉ cần bấm Lưu",
         {"org.gnome.seahorse.Application", "seahorse"},
         Kind::applePasswords,
         nullptr},
        {"google-chrome",
         "Google Chrome",
         "Tự mở trang Xuất mật khẩu Chrome & tự hút file",
         {"google-chrome", "com.google.Chrome"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"chromium",
         "Chromium",
         "Tự mở trang Xuất mật khẩu Chromium & tự hút file",
         {"chromium", "chromium-browser", "org.chromium.Chromium"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"brave",
         "Brave Browser",
         "Tự mở trang Xuất mật khẩu Brave & tự hút file",
         {"brave-browser", "com.brave.Browser"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"vivaldi",
         "Vivaldi",
         "Tự mở trang Xuất mật khẩu Vivaldi & tự hút file",
         {"vivaldi-stable", "vivaldi"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"opera",
         "Opera",
         "Tự mở trang Xuất mật khẩu Opera & tự hút file",
         {"opera"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"coccoc",
         "Cốc Cốc",
         "Tự mở trang Xuất mật khẩu Cốc Cốc & tự hút file",
         {"coccoc", "browser-coccoc"},
         Kind::chromiumBrowser,
         kChromiumPasswords},
        {"microsoft-edge",
         "Microsoft Edge",
         "Tự mở trang Xuất mật khẩu Edge & tự hút file",
         {"microsoft-edge", "com.microsoft.Edge"},
         Kind::chromiumBrowser,
         "edge://password-manager/settings"},
        {"firefox",
         "Mozilla Firefox",
         "Tự mở trang about:logins & tự hút file",
         {"firefox", "firefox-esr", "org.mozilla.firefox"},
         Kind::firefoxBrowser,
         kFirefoxLogins},
    };
    return entries;
}

std::string readSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    // Desktop entries are a few KiB; a huge file is not one.
    content.resize(256 * 1024);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

// The value of key in the [Desktop Entry] group.
std::string desktopEntryValue(const std::string& content, std::string_view key) {
    std::istringstream lines(content);
    std::string line;
    bool inMain = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name != key) continue;
        std::size_t start = eq + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        return line.substr(start);
    }
    return {};
}

}  // namespace

std::string_view rawValue(ExternalCredentialSource::Kind kind) {
    switch (kind) {
        case Kind::applePasswords:
            return "applePasswords";
        case Kind::chromiumBrowser:
            return "chromiumBrowser";
        case Kind::firefoxBrowser:
            return "firefoxBrowser";
    }
    return "chromiumBrowser";
}

std::optional<ExternalCredentialSource::Kind> credentialSourceKindFromRawValue(std::string_view raw) {
    for (Kind k : {Kind::applePasswords, Kind::chromiumBrowser, Kind::firefoxBrowser}) {
        if (rawValue(k) == raw) return k;
    }
    return std::nullopt;
}

namespace ExternalCredentialSources {

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') {
        folders.push_back(fs::path(dataHome) / "applications");
    } else if (home != nullptr && *home != '\0') {
        folders.push_back(fs::path(home) / ".local/share/applications");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string entry = list.substr(start, end - start);
        // A relative entry in the list is ignored, as the XDG base directory rules say.
        if (!entry.empty() && entry.front() == '/') folders.push_back(fs::path(entry) / "applications");
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> commandOfDesktopEntry(const std::string& content) {
    const std::string exec = desktopEntryValue(content, "Exec");
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            // Field codes stand for files or addresses we do not pass; "%%" is a percent sign.
            if (exec[i + 1] == '%') word += '%';
            inWord = inWord || exec[i + 1] == '%';
            ++i;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::vector<ExternalCredentialSource> discoverInstalled(const std::vector<fs::path>& folders) {
    std::vector<ExternalCredentialSource> found;
    for (const CatalogueEntry& entry : catalogue()) {
        std::optional<fs::path> desktopFile;
        std::string desktopID;
        for (const char* id : entry.desktopIDs) {
            for (const fs::path& folder : folders) {
                std::error_code ec;
                const fs::path candidate = folder / (std::string(id) + ".desktop");
                if (fs::is_regular_file(candidate, ec)) {
                    desktopFile = candidate;
                    desktopID = id;
                    break;
                }
            }
            if (desktopFile) break;
        }
        if (!desktopFile) continue;
        const std::string content = readSmallFile(*desktopFile);
        ExternalCredentialSource source;
        source.id = entry.id;
        source.name = entry.name;
        source.subtitle = entry.subtitle;
        source.appPath = desktopFile->string();
        source.bundleID = desktopID;
        source.kind = entry.kind;
        if (entry.passwordURL != nullptr) source.internalPasswordURL = entry.passwordURL;
        source.command = commandOfDesktopEntry(content);
        source.iconName = desktopEntryValue(content, "Icon");
        // An entry that cannot be started is no source.
        if (source.command.empty()) continue;
        found.push_back(std::move(source));
    }
    return found;
}

std::vector<ExternalCredentialSource> discoverInstalled() {
    return discoverInstalled(applicationFolders());
}

}  // namespace ExternalCredentialSources

}  // namespace pelisk
