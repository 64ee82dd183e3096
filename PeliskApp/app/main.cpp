// Pelisk's desktop program. One running program per user comes first; then
// the settings store and the localizer, so the stored language holds from
// the first text on; then the session, before any window.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <optional>
#include <string_view>

#include "PeliskVersion.hpp"

#include "app/AppLocale.hpp"
#include "app/PeliskAppDelegate.hpp"
#include "app/SessionServiceAdapters.hpp"
#include "app/TerminationSignalWatcher.hpp"
#include "native/plx_native.h"
#include "oneclick/OneClickLoginCoordinator.hpp"
#include "platform/autotype/SafeUnicodeTyper.hpp"
#include "platform/autotype/X11Keyboard.hpp"
#include "platform/biometric/BiometricHardwareVault.hpp"
#include "platform/browser/AtspiBrowserReader.hpp"
#include "platform/browser/LinuxBrowserCatalog.hpp"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "platform/desktop/SingleInstanceGuard.hpp"
#include "platform/network/WiFiJoiner.hpp"
#include "platform/terminal/OneClickSSHLauncher.hpp"
#include "platform/terminal/SshAddKeyAgent.hpp"
#include "session/QSettingsStore.hpp"
#include "session/SessionStartup.hpp"
#include "ui/SecretFieldGuard.hpp"
#include "ui/accessibility/ScrollAreaAccessible.hpp"
#include "ui/oneclick/LoginAssistPillWindow.hpp"

using namespace pelisk;

namespace {

constexpr std::string_view helpText =
    "Pelisk — Kho mật khẩu và bí mật cá nhân\n"
    "\n"
    "Sử dụng:\n"
    "  pelisk              Mở Pelisk, hoặc đưa cửa sổ của Pelisk đang chạy lên trước\n"
    "  pelisk --version    In phiên bản rồi thoát\n"
    "  pelisk --help       In hướng dẫn này rồi thoát\n"
    "\n"
    "Các tùy chọn chuẩn của Qt (-platform, -display, -style…) cũng dùng được.\n"
    "Công cụ dòng lệnh: pelix --help. Xem thêm: man pelisk, man pelix.\n";

// --version and --help are answered before anything needs a display.
std::optional<int> answerInformationRequest(int argc, char** argv) {
    // Starts after the program name and stops at the first option it knows, so "--help --version"
    // prints the help. Other arguments are passed over and left to QApplication.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            // The macro must expand to a string literal, since it is joined with its neighbours at
            // compile time.
            std::fputs("pelisk " PELISK_VERSION "\n", stdout);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fwrite(helpText.data(), 1, helpText.size(), stdout);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Tests whether there is an answer, not its value: a status of 0 still ends the program here.
    if (const auto status = answerInformationRequest(argc, argv)) return *status;
    QApplication app(argc, argv);
    // The names come before the settings store because a QSettings made without arguments takes
    // its location from them.
    QApplication::setOrganizationName(QStringLiteral("Pelisk"));
    QApplication::setApplicationName(QStringLiteral("Pelisk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelisk"));
    // Lets the desktop match the windows with the program's desktop entry; Qt expects the name
    // without the .desktop suffix.
    QGuiApplication::setDesktopFileName(QStringLiteral("pelisk"));
    installAccessibilityFactories();

    SingleInstanceGuard instance;
    // A second start ends here, before settings or services are created: with 0 if the running
    // program could be told, with 1 if it could not.
    if (!instance.claim()) return instance.notifyRunningInstance() ? 0 : 1;

    auto settings = std::make_shared<QSettingsStore>();
    PLXLocalizer& localizer = installSettingsAndLocalizer(settings);

    BiometricHardwareVault& biometrics = BiometricHardwareVault::shared();
    ConcealedClipboard& clipboard = ConcealedClipboard::shared();
    routeSecretFieldCopiesThrough(clipboard);
    // The objects from here to webSignInTyper are used by reference or pointer in the parts below.
    // They are declared before the delegate so that they are destroyed after it.
    SshAddKeyAgent keyAgent;
    CommandTerminalLauncher terminal;
    OneClickSSHLauncher sshLauncher(keyAgent, terminal, clipboard);
    NetworkManagerWiFiJoiner wifi;
    LinuxBrowserCatalog browsers;
    AtspiBrowserReader browserInspector(&LinuxBrowserCatalog::browserIDForExecutable);
    SafeUnicodeTyper webSignInTyper(std::make_unique<X11Keyboard>());

    PeliskAppDelegate::Parts parts;
    // Kept under its concrete type because refreshAvailability() is needed further down, when
    // parts has already been moved into the delegate.
    auto touchID = std::make_shared<BiometricTouchIDService>(biometrics);
    parts.services.settings = settings;
    parts.services.localizer = &localizer;
    parts.services.touchID = touchID;
    parts.services.stepUp = std::make_shared<BiometricStepUpAuthenticator>(biometrics);
    parts.services.clipboard = std::make_shared<ConcealedClipboardAdapter>(clipboard);
    parts.services.autoLockMonitor = std::make_unique<AutoLockMonitorAdapter>();
    parts.services.oneClickSSH = std::make_shared<OneClickSSHAdapter>(sshLauncher);
    // Captures main's locals by reference, so it may be called only while they exist; the delegate
    // that receives it is destroyed before them.
    parts.services.makeOneClickLogin =
        [&](VaultSessionController& session) -> std::unique_ptr<OneClickLoginService> {
        OneClickLoginCoordinator::Services services;
        services.terminal = &terminal;
        services.wifi = &wifi;
        services.scriptFolder = OneClickSSHLauncher::defaultScriptFolder();
        services.browsers = &browsers;
        services.inspector = &browserInspector;
        services.typer = &webSignInTyper;
        // The language is handed over as a function, so each call reads the preference as it is
        // then. The session is captured by reference and must outlive the window.
        services.makePillWindow = [&session](OneClickLoginCoordinator& c) {
            return makeLoginAssistPillWindow(
                c, [&session] { return localeOf(session.preferences().appLanguage()); });
        };
        return std::make_unique<OneClickLoginCoordinator>(session, std::move(services));
    };
    PeliskAppDelegate delegate(std::move(parts));

    // The receiving end of notifyRunningInstance(): a second start makes this process show its
    // window.
    QObject::connect(&instance, &SingleInstanceGuard::activationRequested, &delegate,
                     &PeliskAppDelegate::bringMainWindowForward);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, touchID.get(),
                     [touchID = touchID.get()](Qt::ApplicationState state) {
                         // Availability may have changed while another program was in front, for
                         // example through a newly enrolled finger, so it is asked again on
                         // return.
                         if (state == Qt::ApplicationActive) touchID->refreshAvailability();
                     });
    // A signal that arrives before exec() waits in the pipe until an event loop runs. exit(0) then
    // only ends that loop, so the shutdown below still takes place, which the default signal
    // action would skip.
    TerminationSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TerminationSignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &PeliskAppDelegate::applicationWillTerminate);

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // After an ordinary quit this is the second call, as aboutToQuit has already made one, so the
    // method has to bear being run twice.
    delegate.applicationWillTerminate();
    return status;
}
