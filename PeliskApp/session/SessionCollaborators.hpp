#pragma once
// The services the session drives, each behind the smallest asynchronous form
// it needs. Completions run on the session's (GUI) thread; an error arrives as
// an exception_ptr holding a PeliskError whose errorDescription() is shown.
// Vault keys travel only in SecureBytes: a key handed to a completion belongs
// to the receiver, which wipes it; a key passed in stays the caller's.
#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ApprovalPrompt.hpp"
#include "crypto/SecureBytes.hpp"
#include "model/VaultItem.hpp"

namespace pelisk {

struct VaultItemSecret;

using SessionCompletion = std::function<void(std::exception_ptr error)>;

// The hardware-held Touch ID envelope of each vault file.
class TouchIDService {
public:
    using KeyCompletion = std::function<void(SecureBytesRef vaultKey, std::exception_ptr error)>;

    virtual ~TouchIDService() = default;

    // A readable, well-formed envelope exists for the vault file; never fails.
    virtual bool hasEnrolledTouchID(const std::filesystem::path& vaultFile) const = 0;
    virtual bool isBiometricsAvailable() const = 0;
    // Prompts, then hands back the vault key (or the error).
    virtual void unlockWithTouchID(const std::filesystem::path& vaultFile, const std::string& reason,
                                   KeyCompletion done) = 0;
    // Prompts, then wraps a copy of vaultKey into the vault's envelope.
    virtual void enrollTouchID(const SecureBytesRef& vaultKey, const std::filesystem::path& vaultFile,
                               const std::string& reason, SessionCompletion done) = 0;
    // Overwrites and deletes the envelope; errors ignored.
    virtual void purgeTouchID(const std::filesystem::path& vaultFile) = 0;
};

// Touch ID or the device password before a sensitive action.
class StepUpAuthenticator {
public:
    virtual ~StepUpAuthenticator() = default;
    // done(nullptr) when the user passed.
    virtual void requireStepUpAuthentication(const std::string& reason, SessionCompletion done) = 0;
    // The same check for a command-line request, its item and requester shown
    // in fields of their own; when withdrawOn is destroyed first, the prompt
    // closes and done is dropped.
    virtual void requireApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                 SessionCompletion done) {
        (void)withdrawOn;
        requireStepUpAuthentication(prompt.reason + "\n" + prompt.itemTitle + "\n" + prompt.requester,
                                    std::move(done));
    }
};

// The process's clipboard writer for secrets.
class ConcealedClipboardService {
public:
    virtual ~ConcealedClipboardService() = default;
    // Clears the copy after ttlSeconds unless the clipboard changed since.
    virtual void copyConcealed(const std::string& text, int ttlSeconds) = 0;
    // Empties the clipboard, whatever it holds, and stops the countdown.
    virtual void clearImmediately() = 0;
    // A line for the toast of the copy just made (a clipboard manager may
    // keep it), once; empty otherwise.
    virtual std::string takeCopyNotice() { return {}; }
};

// The idle, sleep, screen-lock and clock-jump watcher. It calls onLock with the
// text of the cause; the session locks only while unlocked.
class AutoLockService {
public:
    using LockHandler = std::function<void(const std::string& reason)>;

    virtual ~AutoLockService() = default;
    virtual void start(LockHandler onLock) = 0;
    virtual void stop() = 0;
    virtual void setIdleTimeoutSeconds(int seconds) = 0;
    virtual void resetActivityTimer() = 0;
};

// A browser one-click login can open: a row of the built-in browser table
// that is installed here.
struct InstalledBrowserTarget {
    enum class Engine : std::uint8_t { chromium, firefox, safari };

    std::string id;              // short stable key of the table row
    std::string name;            // shown in browser menus
    std::string bundleID;        // the browser's .desktop id
    std::string appPath;         // its .desktop file; installed when it exists
    std::string executablePath;  // started directly for private windows
    Engine engine = Engine::chromium;
    friend bool operator==(const InstalledBrowserTarget&, const InstalledBrowserTarget&) = default;
};

// What the session and the workspace ask of the one-click login coordinator
// the session owns.
class OneClickLoginService {
public:
    virtual ~OneClickLoginService() = default;
    // Hides the floating assistant and forgets its item and secret.
    virtual void closeAssistPill() = 0;
    // Starts the item's one-click action (no browser: the default one); the
    // coordinator reports its own outcome. Returns at once.
    virtual void triggerFromSummary(const VaultItemSummary& summary,
                                    const std::optional<InstalledBrowserTarget>& preferredBrowser,
                                    bool incognito) {
        (void)summary;
        (void)preferredBrowser;
        (void)incognito;
    }
    // The same with the secret the caller already holds (the item page): no
    // step-up and no decryption.
    virtual void executeResolvedLogin(const VaultItemSummary& summary, const VaultItemSecret& secret,
                                      const std::optional<InstalledBrowserTarget>& preferredBrowser,
                                      bool incognito) {
        (void)summary;
        (void)secret;
        (void)preferredBrowser;
        (void)incognito;
    }
    // The known browsers found when the coordinator was made, in table order.
    virtual std::vector<InstalledBrowserTarget> installedBrowsers() const { return {}; }
};

// Opens an SSH session to a server item in a new terminal window.
class OneClickSSHService {
public:
    // The toast when succeeded, else the error text.
    using Done = std::function<void(bool succeeded, const std::string& message)>;

    virtual ~OneClickSSHService() = default;
    // False when the secret is no SSH server's or has no host: nothing happens
    // and done never runs. Throws a PeliskError for a value it refuses.
    // Otherwise done runs once, later, unless cancelPending() came first.
    virtual bool launch(const VaultItemSecret& secret, Done done) = 0;
    // Drops every launch still under way (the vault locked).
    virtual void cancelPending() = 0;
};

// The command-line bridge's socket server.
class BridgeServerService {
public:
    virtual ~BridgeServerService() = default;
    // Throws a PeliskError when the socket cannot be set up.
    virtual void start() = 0;
    // Closes the socket and removes its file; never fails.
    virtual void stop() = 0;
};

}  // namespace pelisk
