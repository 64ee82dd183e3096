#pragma once
// The object behind every one-click action of an item: its sign-in page, an
// SSH session, a database shell in the user's terminal or a Wi-Fi join. The
// session owns one for the program's life; the workspace rows and the menu-bar
// list start actions from a summary, the item page with the secret it holds.
//
// Nothing here blocks the GUI thread: step-up and the Wi-Fi join complete
// later, and their results are applied only while the session is still
// unlocked in the epoch they were asked in (otherwise the secret is wiped and
// nothing is shown). Failures go to the session's alert, never a success
// toast.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/SmartLoginAction.hpp"
#include "model/VaultItem.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class BrowserCatalog;
class BrowserInspector;
class SafeUnicodeTyper;
class TerminalLauncher;
class VaultSessionController;
class WiFiJoiner;

class OneClickLoginCoordinator final : public QObject, public OneClickLoginService {
    Q_OBJECT
public:
    static constexpr double kToastSeconds = 3.2;
    static constexpr int kWiFiClipboardSeconds = 30;
    static constexpr int kPasswordClipboardSeconds = 20;

    // Opens a sign-in page in a browser (none: the default one).
    using WebOpener = std::function<void(
        const std::string& url, const std::optional<InstalledBrowserTarget>& browser, bool incognito)>;

    // The floating pill's window: a view that observes this coordinator.
    class AssistPillWindow {
    public:
        virtual ~AssistPillWindow() = default;
        virtual void show() = 0;  // without activating the program or taking focus
        virtual void hide() = 0;
        virtual void fitToContent(bool recenterHorizontally) = 0;
    };
    using PillWindowFactory = std::function<std::unique_ptr<AssistPillWindow>(OneClickLoginCoordinator&)>;

    struct Services {
        TerminalLauncher* terminal = nullptr;  // must outlive the coordinator
        WiFiJoiner* wifi = nullptr;            // must outlive the coordinator
        WebOpener openWebPage;                 // none: web sign-in does nothing
        std::filesystem::path scriptFolder;    // 0700, created when needed
        // Web sign-in; each must outlive the coordinator. Without a catalog no
        // browser is listed; without an inspector or a typer nothing is typed.
        BrowserCatalog* browsers = nullptr;
        BrowserInspector* inspector = nullptr;
        SafeUnicodeTyper* typer = nullptr;
        PillWindowFactory makePillWindow;  // none: no pill is shown
    };

    OneClickLoginCoordinator(VaultSessionController& session, Services services, QObject* parent = nullptr);
    ~OneClickLoginCoordinator() override;

    // OneClickLoginService
    void closeAssistPill() override;
    void triggerFromSummary(const VaultItemSummary& summary,
                            const std::optional<InstalledBrowserTarget>& preferredBrowser,
                            bool incognito) override;
    void executeResolvedLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                              const std::optional<InstalledBrowserTarget>& preferredBrowser,
                              bool incognito) override;
    std::vector<InstalledBrowserTarget> installedBrowsers() const override { return {}; }

    // The item whose web sign-in runs now, for the assistant.
    const std::string& activeTitle() const { return activeTitle_; }
    const std::string& activeDomain() const { return activeDomain_; }

private:
    void launchWebAutoLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                            const std::string& url, const std::string& domainHost, bool isTwoStep,
                            const std::optional<InstalledBrowserTarget>& preferredBrowser, bool incognito);
    void launchDatabaseTerminal(const SmartLoginAction::DatabaseCLI& action, const std::string& password);
    void joinWiFi(const std::string& ssid, const std::string& password);
    void decryptAndRun(const VaultItemSummary& summary, const std::optional<InstalledBrowserTarget>& browser,
                       bool incognito);
    // Whether a late result may still be applied.
    bool stillCurrent(std::uint64_t epoch) const;

    VaultSessionController& session_;  // owns this coordinator
    Services services_;
    std::optional<VaultItemSummary> activeSummary_;
    std::unique_ptr<VaultItemSecret> activeSecret_;
    std::string activeTitle_;
    std::string activeDomain_;
    bool isTwoStepFlow_ = false;
};

}  // namespace pelisk
