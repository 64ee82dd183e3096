#pragma once
// The browsers one-click sign-in knows on this desktop, found by their
// .desktop files under the XDG data folders, and how a page is opened in one.
// Chromium-family browsers are always started with renderer accessibility
// forced on: without it they show no page to the accessibility bus.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/BrowserAccess.hpp"

namespace pelisk {

class LinuxBrowserCatalog final : public QObject, public BrowserCatalog {
    Q_OBJECT
public:
    // Starts a detached program; its failure is not reported.
    using Launcher =
        std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;

    struct Row {
        std::string id;
        std::string name;
        std::vector<std::string> desktopIDs;    // the first one found names the browser
        std::string executable;                 // started directly
        std::vector<std::string> processNames;  // file names of its running executable
        InstalledBrowserTarget::Engine engine;
    };
    static const std::vector<Row>& table();

    // The default browser is asked of xdg-settings without waiting for it;
    // `askDefaultBrowser` false leaves it unknown (tests set it).
    explicit LinuxBrowserCatalog(Launcher launcher = {}, bool askDefaultBrowser = true,
                                 QObject* parent = nullptr);

    std::vector<InstalledBrowserTarget> discoverInstalledBrowsers() override;
    void openURLInBrowser(const std::string& url, const std::optional<InstalledBrowserTarget>& preferred,
                          bool incognito, const std::vector<InstalledBrowserTarget>& installed,
                          std::function<void(std::optional<std::string>)> done) override;

    // The .desktop id of the system's default browser, once known.
    const std::optional<std::string>& defaultBrowserID() const { return defaultBrowserID_; }
    void setDefaultBrowserID(std::optional<std::string> desktopID) {
        defaultBrowserID_ = std::move(desktopID);
    }

    // The browser whose running executable is `executable` (/proc/PID/exe),
    // as its .desktop id; safe on any thread.
    static std::optional<std::string> browserIDForExecutable(const std::string& executable);

    // The arguments a browser of `engine` is started with for `url`.
    static std::vector<std::string> launchArguments(InstalledBrowserTarget::Engine engine,
                                                    const std::string& url, bool incognito);

private:
    void askDefaultBrowser();

    Launcher launch_;
    std::optional<std::string> defaultBrowserID_;
};

}  // namespace pelisk
