// The browser table against .desktop files in a made-up XDG data tree, and
// what each browser is started with.
#include "platform/browser/LinuxBrowserCatalog.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.hpp"

namespace pelisk::testing {
namespace {

using Engine = InstalledBrowserTarget::Engine;

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
};

class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() {
        ::setenv("XDG_DATA_HOME", (dir.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS",
                 ((dir.path() / "sys").string() + ":" + (dir.path() / "usr").string()).c_str(), 1);
    }
    ~CatalogTest() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
    }
    void desktopFile(const std::string& folder, const std::string& id) {
        std::filesystem::create_directories(dir.path() / folder / "applications");
        std::ofstream(dir.path() / folder / "applications" / id) << "[Desktop Entry]\n";
    }
    void open(const std::string& url, const std::optional<InstalledBrowserTarget>& preferred, bool incognito,
              const std::vector<InstalledBrowserTarget>& installed) {
        catalog.openURLInBrowser(url, preferred, incognito, installed,
                                 [this](std::optional<std::string> id) { answers.push_back(id); });
    }

    TempDir dir;
    std::vector<Launch> launches;
    std::vector<std::optional<std::string>> answers;
    LinuxBrowserCatalog catalog{[this](const std::string& p, const std::vector<std::string>& a) {
                                    launches.push_back({p, a});
                                },
                                false};
};

TEST_F(CatalogTest, InstalledBrowsersComeInTableOrderFromTheFirstDataFolderHoldingThem) {
    EXPECT_TRUE(catalog.discoverInstalledBrowsers().empty());
    desktopFile("usr", "firefox-esr.desktop");
    desktopFile("usr", "chromium.desktop");
    desktopFile("home", "chromium.desktop");
    desktopFile("sys", "opera.desktop");
    desktopFile("usr", "unrelated.desktop");
    const auto found = catalog.discoverInstalledBrowsers();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, "chromium");
    EXPECT_EQ(found[0].bundleID, "chromium.desktop");
    EXPECT_EQ(found[0].appPath, (dir.path() / "home" / "applications" / "chromium.desktop").string());
    EXPECT_EQ(found[0].engine, Engine::chromium);
    EXPECT_EQ(found[1].id, "firefox");
    EXPECT_EQ(found[1].bundleID, "firefox-esr.desktop");
    EXPECT_EQ(found[1].engine, Engine::firefox);
    EXPECT_EQ(found[2].id, "opera");
}

TEST_F(CatalogTest, OpeningPicksTheBrowserAndItsSwitches) {
    const InstalledBrowserTarget chromium{"chromium",          "Chromium",
                                          "chromium.desktop",  "/a/chromium.desktop",
                                          "/usr/bin/chromium", Engine::chromium};
    const InstalledBrowserTarget firefox{
        "firefox", "Firefox", "firefox.desktop", "/a/firefox.desktop", "/usr/bin/firefox", Engine::firefox};
    const std::string url = "https://example.test/login";
    struct Case {
        std::optional<InstalledBrowserTarget> preferred;
        bool incognito;
        std::optional<std::string> defaultBrowser;
        std::string program;
        std::vector<std::string> arguments;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {chromium,
         false,
         std::nullopt,
         "/usr/bin/chromium",
         {"--force-renderer-accessibility", url},
         "chromium.desktop"},
        {chromium,
         true,
         std::nullopt,
         "/usr/bin/chromium",
         {"--force-renderer-accessibility", "--incognito", url},
         "chromium.desktop"},
        {firefox, true, std::nullopt, "/usr/bin/firefox", {"-private-window", url}, "firefox.desktop"},
        {firefox, false, std::nullopt, "/usr/bin/firefox", {url}, "firefox.desktop"},
        // The default browser, when it is in the table, is started itself.
        {std::nullopt, false, "firefox.desktop", "/usr/bin/firefox", {url}, "firefox.desktop"},
        // Private window without a choice and an unknown default: the first installed.
        {std::nullopt,
         true,
         "other.desktop",
         "/usr/bin/chromium",
         {"--force-renderer-accessibility", "--incognito", url},
         "chromium.desktop"},
        {std::nullopt, false, "other.desktop", "xdg-open", {url}, "other.desktop"},
        {std::nullopt, false, std::nullopt, "xdg-open", {url}, std::nullopt},
    };
    for (const Case& c : cases) {
        launches.clear();
        answers.clear();
        catalog.setDefaultBrowserID(c.defaultBrowser);
        open(url, c.preferred, c.incognito, {chromium, firefox});
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].program, c.program);
        EXPECT_EQ(launches[0].arguments, c.arguments);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.answer);
    }
}

TEST_F(CatalogTest, OnlyWebAddressesReachACommandLine) {
    const InstalledBrowserTarget chromium{"chromium", "Chromium",          "chromium.desktop",
                                          "/a",       "/usr/bin/chromium", Engine::chromium};
    for (const char* url : {"--user-data-dir=/tmp/x", "-private-window", "file:///etc/passwd", "javascript:x",
                            "https://", ""}) {
        open(url, chromium, false, {chromium});
        open(url, std::nullopt, false, {});
    }
    EXPECT_TRUE(launches.empty());
    open("HTTPS://example.test/", chromium, false, {chromium});
    EXPECT_EQ(launches.size(), 1u);
}

TEST(LinuxBrowserTable, RunningExecutablesNameTheirBrowser) {
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable("/usr/lib/chromium/chromium"), "chromium.desktop");
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable("/opt/google/chrome/chrome"),
              "google-chrome.desktop");
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable("/usr/lib/firefox-esr/firefox-esr"),
              "firefox.desktop");
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable("/usr/lib/chromium/chromium (deleted)"),
              "chromium.desktop");
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable("/usr/bin/xterm"), std::nullopt);
    EXPECT_EQ(LinuxBrowserCatalog::browserIDForExecutable(""), std::nullopt);
    EXPECT_EQ(LinuxBrowserCatalog::table().size(), 7u);
}

}  // namespace
}  // namespace pelisk::testing
