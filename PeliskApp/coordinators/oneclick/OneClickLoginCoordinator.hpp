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
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/SmartLoginAction.hpp"
#include "model/VaultItem.hpp"
#include "platform/browser/BrowserAccess.hpp"
#include "session/SessionClock.hpp"
#include "session/SessionCollaborators.hpp"

namespace pelisk {

class SafeUnicodeTyper;
class TerminalLauncher;
class VaultSessionController;
class WiFiJoiner;

// What the floating pill shows and which fill buttons it offers.
struct PillPhase {
    enum class Kind : std::uint8_t {
        typingNow,       // a fill step is typing; the text says what
        completed,       // the sign-in steps are done; the text is the closing message
        blockedWarning,  // typing was refused or paused, or the user must act first
        waitingForUsernameField,
        waitingForPasswordField,
        awaitingTwoFactor,
    };
    Kind kind = Kind::waitingForUsernameField;
    std::string text;  // only for the first three kinds

    static PillPhase typingNow(std::string text) { return {Kind::typingNow, std::move(text)}; }
    static PillPhase completed(std::string text) { return {Kind::completed, std::move(text)}; }
    static PillPhase blockedWarning(std::string text) { return {Kind::blockedWarning, std::move(text)}; }
    static PillPhase waitingForUsernameField() { return {Kind::waitingForUsernameField, {}}; }
    static PillPhase waitingForPasswordField() { return {Kind::waitingForPasswordField, {}}; }
    static PillPhase awaitingTwoFactor() { return {Kind::awaitingTwoFactor, {}}; }
    friend bool operator==(const PillPhase&, const PillPhase&) = default;
};

enum class FillStepKind : std::uint8_t {
    fullOneStepUserTabPassEnter,  // user name, Tab, password, Return on one page
    usernameEnterForTwoStep,      // user name and Return: first page of a two-step sign-in
    passwordEnterOnly,            // password and Return
    totpEnterOnly,                // the current one-time code and Return
};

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
        // A database script holds the password until its shell removes it;
        // one the terminal never ran is removed after this long.
        std::chrono::milliseconds scriptSweepDelay{std::chrono::seconds(60)};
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
    std::vector<InstalledBrowserTarget> installedBrowsers() const override { return installedBrowsers_; }

    // What the pill observes; changed() follows every write.
    const PillPhase& pillPhase() const { return pillPhase_; }
    // The item whose web sign-in runs now, and its sign-in page's registrable domain.
    const std::string& activeTitle() const { return activeTitle_; }
    const std::string& activeDomain() const { return activeDomain_; }
    // Assistive technologies are on, so the radar can watch and the steps type.
    bool isAutoWatchEnabled() const { return isAutoWatchEnabled_; }
    // The active item has a user name to type.
    bool hasUsernameToFill() const;
    // The active item's TOTP code for now, computed at every read; nothing
    // without an item, a TOTP secret or a code.
    std::optional<std::string> currentLiveTOTPCode() const;

    // The pill's buttons. A fill step returns at once and runs on timers.
    void performPillFillStep(FillStepKind kind);
    void triggerRefreshAccessibility();

signals:
    void changed();

public:
private:
    void launchWebAutoLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                            const std::string& url, const std::string& domainHost, bool isTwoStep,
                            const std::optional<InstalledBrowserTarget>& preferredBrowser, bool incognito);
    void launchDatabaseTerminal(const SmartLoginAction::DatabaseCLI& action, const std::string& password);
    void joinWiFi(const std::string& ssid, const std::string& password);
    // Whether a late result may still be applied.
    bool stillCurrent(std::uint64_t epoch) const;

    // Makes the pill window at the first call, then shows it with new content,
    // fitted and centred unless the user has moved it.
    void showFloatingAssistPill();
    // Stores a phase (or the watch flag), refits the pill and tells observers.
    void setPillPhase(PillPhase phase);
    void setAutoWatchEnabled(bool enabled);

    // Web sign-in (OneClickWebSignIn.cpp).
    enum class PageVerdict : std::uint8_t { matches, unreadable, blocked };
    void openURLInBrowser(const std::string& url,
                          const std::optional<InstalledBrowserTarget>& preferredBrowser, bool incognito,
                          std::function<void(std::optional<std::string>)> done);
    void startBrowserFocusRadar();
    void scheduleRadarPoll(std::chrono::milliseconds delay);
    void radarPoll();
    void radarPollInspected(const std::optional<BrowserFieldSnapshot>& snapshot);
    void radarPollDone();
    bool accessibilityUsable() const;
    PageVerdict checkPage(const BrowserFieldSnapshot& snapshot, std::string& warning) const;
    void runFillStep(FillStepKind kind, bool fromRadar, const std::optional<BrowserFieldSnapshot>& snapshot);
    void fillStepInspected(FillStepKind kind, bool fromRadar,
                           const std::optional<BrowserFieldSnapshot>& snapshot);
    void copyForPaste(FillStepKind kind);
    // A fill step types in segments, each a value and its Tab or Return, each
    // checked against a new look at the page before its first key and typed
    // only while the browser reports no focus or document change.
    void typeSegment(const BrowserFieldSnapshot& look);
    void segmentLooked(const std::optional<BrowserFieldSnapshot>& look);
    // Ends the step with the pill saying why; `forGood` also ends this
    // sign-in's typing (a page of another site was met).
    void stopFillStep(std::string why, bool forGood);
    void typerFinished(int outcome);
    // After typing stopped for a change: the page the focus went to ends the
    // sign-in when it is another site's; a focus still on its way (on a
    // document, not yet a field) is followed once more to tell, when
    // `followAgain`. Otherwise the pill says `forGood`, ending the sign-in's
    // typing, or that the page changed.
    void stopAfterChange(const BrowserFieldSnapshot& since, bool followAgain,
                         std::optional<std::string> forGood = std::nullopt);
    void endFillStep(bool fromRadar);
    void finishOrOffer2FA(bool hasTOTP);
    void scheduleAutoClose(std::optional<std::string> message, std::chrono::milliseconds delay);
    bool activeHasTOTP() const;
    PillPhase waitingPhase() const;
    std::optional<PillPhase::Kind> radarWaitingFor() const;

    friend struct OneClickCoordinatorTestAccess;  // tests put the pill into each phase

    VaultSessionController& session_;  // owns this coordinator
    Services services_;
    // Database scripts not yet swept; the rest go with the coordinator.
    std::vector<std::filesystem::path> unsweptScripts_;
    std::vector<InstalledBrowserTarget> installedBrowsers_;
    PillPhase pillPhase_;
    std::unique_ptr<AssistPillWindow> assistPanel_;
    std::optional<VaultItemSummary> activeSummary_;
    std::unique_ptr<VaultItemSecret> activeSecret_;
    std::string activeTitle_;
    std::string activeDomain_;
    std::optional<std::string> expectedBrowserBundleID_;
    bool isAutoWatchEnabled_ = true;
    bool isTwoStepFlow_ = false;

    // The sign-in page's own host, and the identity providers' sign-in hosts
    // the item is tied to: the only pages typed into without a click.
    std::string activeHost_;
    std::vector<std::string> providerHosts_;
    // Bumped by every close, so late answers of an earlier sign-in are dropped.
    std::uint64_t signInSerial_ = 0;
    std::unique_ptr<ScheduledCall> radarCall_;
    std::unique_ptr<ScheduledCall> autoCloseCall_;
    std::unique_ptr<ScheduledCall> stepCall_;
    bool radarRunning_ = false;
    // The waiting phase under the warning that a field's page address could
    // not be read: the radar keeps looking, as a later look may read it.
    std::optional<PillPhase::Kind> waitingUnderWarning_;
    int radarPolls_ = 0;
    // The fill step under way, from its checks to its last pause.
    bool stepRunning_ = false;
    bool stepFromRadar_ = false;
    bool typerRunning_ = false;
    FillStepKind typingKind_ = FillStepKind::fullOneStepUserTabPassEnter;
    struct FillSegment {
        enum class Value : std::uint8_t { username, password, code } value = Value::username;
        bool tabAfter = false;  // else Return
        std::chrono::milliseconds before{0};
        std::chrono::milliseconds beforeKey{0};
        std::chrono::milliseconds afterKey{0};
    };
    std::vector<FillSegment> segments_;
    std::size_t segmentIndex_ = 0;
    // The step's first look read the page's address (an unreadable one later
    // then stops the step).
    bool pageWasRead_ = false;
    bool fieldFocusTried_ = false;
    BrowserFieldSnapshot segmentLook_;  // the look the running segment was checked under
    // Why the browser did not account for a key of the running segment.
    std::optional<KeyCheck> keyCheckFailed_;
    // Set when typing met another site's page: no more keys for this sign-in.
    std::optional<std::string> stoppedForGood_;
};

}  // namespace pelisk
