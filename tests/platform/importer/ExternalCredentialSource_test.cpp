// Export sources found from desktop entries under a private XDG tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/importer/ExternalCredentialSource.hpp"
#include "support/TempDir.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
using Kind = ExternalCredentialSource::Kind;

void writeEntry(const fs::path& folder, const std::string& id, const std::string& exec) {
    fs::create_directories(folder);
    std::ofstream(folder / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nIcon=" << id << "\nExec=" << exec
        << "\n[Desktop Action new-window]\nExec=/bin/false --other\n";
}

std::vector<std::string> idsOf(const std::vector<ExternalCredentialSource>& sources) {
    std::vector<std::string> ids;
    for (const auto& s : sources) ids.push_back(s.id);
    return ids;
}

class Sources : public ::testing::Test {
protected:
    Sources() {
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("XDG_DATA_DIRS", ((dir / "usr").string() + ":" + (dir / "opt").string()).c_str(), 1);
    }
    ~Sources() override { ::unsetenv("XDG_DATA_DIRS"); }
    pelisk::testing::TempDir dir;
};

TEST_F(Sources, ExactlyTheStubbedEntriesAppearInCatalogueOrder) {
    EXPECT_TRUE(ExternalCredentialSources::discoverInstalled().empty());

    writeEntry(dir / "opt/applications", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr %u");
    writeEntry(dir / "usr/applications", "chromium", "/usr/bin/chromium %U");
    writeEntry(dir / "home/.local/share/applications", "google-chrome",
               "/opt/google/chrome/google-chrome %U");
    // Not where the desktop looks, and not a catalogued program.
    writeEntry(dir / "elsewhere/applications", "brave-browser", "/usr/bin/brave");
    writeEntry(dir / "usr/applications", "gedit", "/usr/bin/gedit");

    const auto found = ExternalCredentialSources::discoverInstalled();
    EXPECT_EQ(idsOf(found), (std::vector<std::string>{"google-chrome", "chromium", "firefox"}));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].appPath, (dir / "home/.local/share/applications/google-chrome.desktop").string());
    EXPECT_EQ(found[0].command, (std::vector<std::string>{"/opt/google/chrome/google-chrome"}));
    EXPECT_EQ(found[0].kind, Kind::chromiumBrowser);
    EXPECT_EQ(found[0].internalPasswordURL, "chrome://password-manager/settings");
    EXPECT_EQ(found[2].bundleID, "firefox-esr");
    EXPECT_EQ(found[2].kind, Kind::firefoxBrowser);
    EXPECT_EQ(found[2].internalPasswordURL, "about:logins");
    EXPECT_EQ(found[2].iconName, "firefox-esr");

    // The password tool comes first when it is installed.
    writeEntry(dir / "usr/applications", "org.gnome.seahorse.Application", "seahorse");
    const auto withTool = ExternalCredentialSources::discoverInstalled();
    ASSERT_EQ(withTool.size(), 4u);
    EXPECT_EQ(withTool[0].kind, Kind::applePasswords);
    EXPECT_FALSE(withTool[0].internalPasswordURL);
}

TEST(SourceRecords, CommandLinesAndKinds) {
    struct Case {
        const char* exec;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"/usr/bin/chromium %U", {"/usr/bin/chromium"}},
        {"env A=1 \"/opt/My Browser/run\" --flag %f", {"env", "A=1", "/opt/My Browser/run", "--flag"}},
        {"run --pct=100%%", {"run", "--pct=100%"}},
        {"\"quoted \\\"inner\\\"\"", {"quoted \"inner\""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ExternalCredentialSources::commandOfDesktopEntry(std::string("[Desktop Entry]\nExec=") + c.exec),
            c.words)
            << c.exec;
    }
    // Only the main group's Exec counts.
    EXPECT_TRUE(
        ExternalCredentialSources::commandOfDesktopEntry("[Desktop Action x]\nExec=/bin/x\n").empty());

    for (Kind k : {Kind::applePasswords, Kind::chromiumBrowser, Kind::firefoxBrowser}) {
        EXPECT_EQ(credentialSourceKindFromRawValue(rawValue(k)), k);
    }
    EXPECT_FALSE(credentialSourceKindFromRawValue("ChromiumBrowser"));

    ExternalCredentialSource a;
    a.id = "x";
    ExternalCredentialSource b = a;
    b.internalPasswordURL = "";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace pelisk
