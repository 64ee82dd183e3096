/*
 * Carries out the one-click action of a vault item and keeps the state of the floating pill that
 * goes with a web sign-in. A summary first passes through the session's step-up to get its secret;
 * the item is then resolved to one action, which ends in a browser sign-in, an SSH session, a
 * database shell or a Wi-Fi join. Work that finishes later holds a guarded pointer to the
 * coordinator or uses it as timer context, and a Wi-Fi result is also checked against the session
 * epoch. Closing the pill is the common way out: it stops timers and typing and wipes the active
 * secret, and the destructor goes through it too.
 */
#include "oneclick/OneClickLoginCoordinator.hpp"

#include <QTimer>

#include "analysis/SmartLoginResolver.hpp"
#include "crypto/ScopedWipe.hpp"
#include "crypto/SecureBytes.hpp"
#include "crypto/TOTPGenerator.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/browser/BrowserAccess.hpp"
#include "platform/network/WiFiJoiner.hpp"
#include "platform/terminal/DatabaseConnectionScript.hpp"
#include "platform/terminal/OneClickDatabaseError.hpp"
#include "platform/terminal/TerminalLauncher.hpp"
#include "session/SessionErrors.hpp"
#include "session/UnlockService.hpp"
#include "session/VaultSessionController.hpp"
#include "store/AtomicFile.hpp"
#include "store/SecretWipe.hpp"
#include "text/Url.hpp"

namespace pelisk {

namespace {

// Quotes inside the text are not escaped, so the result suits messages, not command lines.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched: "DB.Example" becomes "db.example".
std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

OneClickLoginCoordinator::OneClickLoginCoordinator(VaultSessionController& session, Services services,
                                                   QObject* parent)
    : QObject(parent), session_(session), services_(std::move(services)) {
    // Read services_ here, not the parameter, which has already been moved from.
    if (services_.browsers != nullptr) installedBrowsers_ = services_.browsers->discoverInstalledBrowsers();
    if (services_.typer != nullptr) {
        // The outcome travels as an int because the header only forward-declares SafeUnicodeTyper
        // and so cannot name its nested enum. With this as context, the connection ends with the
        // coordinator.
        connect(services_.typer, &SafeUnicodeTyper::finished, this,
                [this](SafeUnicodeTyper::Outcome outcome) { typerFinished(static_cast<int>(outcome)); });
    }
}

bool OneClickLoginCoordinator::hasUsernameToFill() const {
    return activeSecret_ && !activeSecret_->primaryUsernameForAutoType().empty();
}

std::optional<std::string> OneClickLoginCoordinator::currentLiveTOTPCode() const {
    if (!activeSecret_ || !activeSecret_->totpSecret || activeSecret_->totpSecret->empty())
        return std::nullopt;
    // A stored secret that cannot be parsed throws; the reader then sees no code, just as for an
    // item without TOTP. The time comes from the session's clock, so the code follows whatever
    // clock the session runs on.
    try {
        return TOTPGenerator::generate(TOTPGenerator::parse(*activeSecret_->totpSecret),
                                       session_.clock().now())
            .code;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void OneClickLoginCoordinator::triggerRefreshAccessibility() {
    if (services_.inspector == nullptr) return;
    // The request goes out even when no sign-in is active; only the pill and the radar below need
    // one that may still type.
    services_.inspector->requestAccessibility();
    if (!activeSecret_ || stoppedForGood_) return;
    // The pill says what happens now; the radar (again, if it had ended)
    // takes the sign-in up as soon as the bus reports the switch.
    setPillPhase(PillPhase::blockedWarning(PLXLocalizer::tr(
        "Đang bật Trợ năng cho Pelisk… Trình duyệt đã mở từ trước khi bật cần được mở lại để "
        "Pelisk đọc được trang.")));
    // Must follow setPillPhase, which clears this field; set before it, the phase waiting under
    // the warning would be lost.
    waitingUnderWarning_ = waitingPhase().kind;
    if (!radarRunning_) startBrowserFocusRadar();
}

// The window is made once and then reused, since closing the pill only hides it. Without a
// factory, or if it returns nothing, the sign-in simply has no pill.
void OneClickLoginCoordinator::showFloatingAssistPill() {
    if (!assistPanel_ && services_.makePillWindow) assistPanel_ = services_.makePillWindow(*this);
    if (!assistPanel_) return;
    assistPanel_->show();
    assistPanel_->fitToContent(true);
}

void OneClickLoginCoordinator::setPillPhase(PillPhase phase) {
    pillPhase_ = std::move(phase);
    // Any new phase ends an earlier wait under a warning, so a caller that wants one sets it again
    // afterwards.
    waitingUnderWarning_.reset();
    if (assistPanel_) assistPanel_->fitToContent(false);
    emit changed();
}

void OneClickLoginCoordinator::setAutoWatchEnabled(bool enabled) {
    isAutoWatchEnabled_ = enabled;
    if (assistPanel_) assistPanel_->fitToContent(false);
    emit changed();
}

// The sweep timers die with this object, so scripts still listed are removed here at once. Wi-Fi
// joins are cancelled explicitly because closeAssistPill does so only when the vault is locked.
// That call also reads the session's unlock state, so the session must still be able to answer
// while this runs.
OneClickLoginCoordinator::~OneClickLoginCoordinator() {
    for (const auto& script : unsweptScripts_) {
        std::error_code ignored;
        std::filesystem::remove(script, ignored);
    }
    if (services_.wifi != nullptr) services_.wifi->cancelAll();
    closeAssistPill();
}

// Both tests are needed: a result asked for in epoch 4 is refused while the vault is locked, and
// also when it is unlocked but the session has reached epoch 5.
bool OneClickLoginCoordinator::stillCurrent(std::uint64_t epoch) const {
    return session_.unlock().isUnlocked() && session_.sessionEpoch() == epoch;
}

void OneClickLoginCoordinator::closeAssistPill() {
    // Late answers of this sign-in (an inspection, a pause) find a new serial.
    ++signInSerial_;
    radarRunning_ = false;
    radarCall_.reset();
    autoCloseCall_.reset();
    stepCall_.reset();
    stepRunning_ = false;
    stepFromRadar_ = false;
    if (typerRunning_) {
        // Lowered before cancel(), so whatever the typer reports during that call already finds no
        // typing under way.
        typerRunning_ = false;
        if (services_.typer != nullptr) services_.typer->cancel();
    }
    if (assistPanel_) assistPanel_->hide();
    activeSummary_.reset();
    // The wipe has to come before the reset, while the secret object still exists.
    if (activeSecret_) storewipe::wipe(*activeSecret_);
    activeSecret_.reset();
    // A lock also ends the Wi-Fi joins still under way: nothing is copied later.
    if (services_.wifi != nullptr && !session_.unlock().isUnlocked()) services_.wifi->cancelAll();
}

// Step-up may finish after the caller's arguments, or this coordinator, are gone, so the callback
// holds copies of the summary and browser choice and a QPointer that turns null on destruction.
void OneClickLoginCoordinator::triggerFromSummary(
    const VaultItemSummary& summary, const std::optional<InstalledBrowserTarget>& preferredBrowser,
    bool incognito) {
    QPointer<OneClickLoginCoordinator> self(this);
    session_.items().useSecretOnce(
        summary, PLXLocalizer::tr("Xác thực vân tay để Đăng nhập 1-Chạm %1", {quoted(summary.title)}),
        [self, summary, preferredBrowser, incognito](const VaultItemSecret& secret) {
            if (OneClickLoginCoordinator* coordinator = self.data())
                coordinator->executeResolvedLogin(summary, secret, preferredBrowser, incognito);
        });
}

void OneClickLoginCoordinator::executeResolvedLogin(
    const VaultItemSummary& summary, const VaultItemSecret& secret,
    const std::optional<InstalledBrowserTarget>& preferredBrowser, bool incognito) {
    VaultSessionController& session = session_;
    const std::optional<SmartLoginAction> action = SmartLoginResolver::resolve(summary, secret);
    if (!action) {
        session.notices().showToast(PLXLocalizer::tr("Mục này chưa có địa chỉ URL hoặc thông số kết nối."),
                                    kToastSeconds);
        return;
    }
    if (const auto* web = action->as<SmartLoginAction::WebLogin>()) {
        launchWebAutoLogin(summary, secret, web->url, web->domainHost, web->isTwoStepFlow, preferredBrowser,
                           incognito);
    } else if (action->as<SmartLoginAction::SSHTerminal>() != nullptr) {
        // An SSH launch reports failure by throwing; it is caught here so that it ends as an alert
        // instead of leaving through the caller.
        try {
            session.items().launchOneClickSSH(summary, secret);
        } catch (...) {
            session.notices().setErrorAlertMessage(errorText(std::current_exception()));
        }
    } else if (const auto* db = action->as<SmartLoginAction::DatabaseCLI>()) {
        // A database item opens its web admin page only when the caller named a browser or asked
        // for a private window and the item has such an address; otherwise it goes to the
        // terminal.
        if ((preferredBrowser || incognito) && db->webAdminURL) {
            const auto url = text::Url::parse(*db->webAdminURL);
            // An address that does not parse or has no host leaves this empty, and the sign-in
            // then gets an empty domain. A host such as "DB.Example.com" is lowered to
            // "db.example.com" before its registrable domain is taken.
            const std::string host = url && url->host ? asciiLower(*url->host) : std::string();
            launchWebAutoLogin(
                summary, secret, *db->webAdminURL,
                host.empty() ? std::string() : SmartLoginResolver::canonicalRegistrableDomain(host), false,
                preferredBrowser, incognito);
        } else {
            launchDatabaseTerminal(*db, secret.password);
        }
    } else if (const auto* wifi = action->as<SmartLoginAction::WifiJoin>()) {
        joinWiFi(wifi->ssid, secret.password);
    }
}

// Runs in a fixed order: check the values, write the script, open the terminal, schedule the
// sweep. A failure at any of the first three raises an alert and returns, so a success toast means
// the terminal accepted the script.
void OneClickLoginCoordinator::launchDatabaseTerminal(const SmartLoginAction::DatabaseCLI& action,
                                                      const std::string& password) {
    VaultSessionController& session = session_;
    const DatabaseConnectionScript::Target target{action.engine, action.host, action.port,
                                                  action.databaseName, action.username};
    const std::string engine = DatabaseConnectionScript::engineWord(action.engine);
    const auto fail = [&](const PeliskError& error) {
        session.notices().setErrorAlertMessage(error.errorDescription());
    };
    try {
        // Checked before anything is written, so a refused value leaves no file with a password
        // behind.
        DatabaseConnectionScript::checkCommandLineValues(target);
    } catch (const OneClickDatabaseError& e) {
        return fail(e);
    }

    std::filesystem::path script;
    try {
        createPrivateDirectories(services_.scriptFolder);
        script = services_.scriptFolder / DatabaseConnectionScript::newScriptName();
        std::string text = DatabaseConnectionScript::content(script, target, password);
        // The script text contains the password; the guard wipes it on leaving the block, also
        // when the write throws.
        ScopedWipe wipe(text);
        // Mode 0700 lets the owner's shell run the script and keeps other users from reading the
        // password in it.
        writeFileAtomically(script, asBytes(text), 0700);
    } catch (const std::exception& e) {
        return fail(OneClickDatabaseError::scriptNotWritten(userFacingMessage(e)));
    }
    if (services_.terminal == nullptr || !services_.terminal->open(script)) {
        std::error_code ignored;
        // No shell will run this script, so none will remove it; it goes now rather than waiting
        // for the sweep.
        std::filesystem::remove(script, ignored);
        return fail(OneClickDatabaseError::terminalNotOpened(
            services_.terminal ? services_.terminal->description().toStdString() : std::string()));
    }
    // A terminal that started but never ran the script (it could not open its
    // window) would leave the password behind in it.
    unsweptScripts_.push_back(script);
    // If the shell has already deleted its script, remove() finds nothing and reports no error.
    // The path then leaves the list, so the destructor handles just the scripts whose sweep has
    // not run.
    QTimer::singleShot(services_.scriptSweepDelay, this, [this, script] {
        std::error_code ignored;
        std::filesystem::remove(script, ignored);
        std::erase(unsweptScripts_, script);
    });
    // MongoDB's shell takes no password from its environment: it asks, and
    // the password waits on the concealed clipboard for the paste.
    if (!DatabaseConnectionScript::passwordVariable(action.engine) && !password.empty() &&
        !action.username.empty()) {
        session.clipboard().copyConcealed(password, kPasswordClipboardSeconds);
        session.notices().showToast(
            PLXLocalizer::tr("Đã mở kết nối %1 trên Terminal & chép ẩn mật khẩu (20s)", {engine}),
            kToastSeconds);
        return;
    }
    // Also reached for an engine without a password variable when the password or user name is
    // empty; nothing is copied in that case.
    session.notices().showToast(
        PLXLocalizer::tr("Đã mở kết nối %1 trên Terminal (tự xóa script ngay khi nạp)!", {engine}),
        kToastSeconds);
}

void OneClickLoginCoordinator::joinWiFi(const std::string& ssid, const std::string& password) {
    VaultSessionController& session = session_;
    session.notices().showToast(
        PLXLocalizer::tr("Đang kết nối máy tính vào mạng Wi-Fi %1...", {quoted(ssid)}), kToastSeconds);
    if (services_.wifi == nullptr) return;
    const std::uint64_t epoch = session.sessionEpoch();
    // A second buffer besides the one handed to join(), so the password is still at hand for the
    // clipboard if the join fails. Each return from the callback comes after a wipe of it.
    SecureBytesRef kept = SecureBytes::fromUtf8(password);
    QPointer<OneClickLoginCoordinator> self(this);
    services_.wifi->join(ssid, SecureBytes::fromUtf8(password), [self, epoch, ssid, kept](bool joined) {
        // A join that ends after a lock shows and copies nothing.
        OneClickLoginCoordinator* coordinator = self.data();
        if (coordinator == nullptr || !coordinator->stillCurrent(epoch)) return kept->wipe();
        VaultSessionController& s = coordinator->session_;
        if (joined) {
            kept->wipe();
            s.notices().showToast(PLXLocalizer::tr("Đã kết nối Wi-Fi %1 thành công!", {quoted(ssid)}),
                                  kToastSeconds);
            return;
        }
        // The clipboard call takes a string, so a short-lived plain copy is made and wiped when
        // this lambda ends. The kept buffer is wiped only afterwards, because the view points into
        // it.
        kept->withUnsafeBytes([&](ByteView b) {
            std::string text(reinterpret_cast<const char*>(b.data()), b.size());
            ScopedWipe wipe(text);
            s.clipboard().copyConcealed(text, kWiFiClipboardSeconds);
        });
        kept->wipe();
        s.notices().showToast(
            PLXLocalizer::tr("Đã chép ẩn mật khẩu Wi-Fi %1 (30s) — hãy chọn mạng trong biểu tượng Wi-Fi "
                             "của máy tính để dán!",
                             {quoted(ssid)}),
            kToastSeconds);
    });
}

}  // namespace pelisk
