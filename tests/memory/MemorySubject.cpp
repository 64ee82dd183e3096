// The desktop program as the memory scan drives it: the real delegate, session,
// screens and concealed clipboard on the offscreen platform, with light key
// derivation and without the process hardening (the scanning parent reads
// this process's memory). It reads one command a line on stdin, does it as a
// user would through the screens, and answers "ok" or "error <what>" on
// stdout; between commands it waits in read(), so its memory holds still
// while the parent scans it.
//
// Secrets arrive hex-encoded and are typed one character at a time from the
// hex, so no copy of them is ever made here: every copy the scan finds is
// the program's own.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/PeliskAppDelegate.hpp"
#include "app/PeliskMainWindow.hpp"
#include "app/SessionServiceAdapters.hpp"
#include "crypto/SecureBytes.hpp"
#include "i18n/PLXLocalizer.hpp"
#include "native/plx_native.h"
#include "platform/clipboard/ConcealedClipboard.hpp"
#include "session/UnlockService.hpp"
#include "settings/InMemorySettingsStore.hpp"
#include "ui/SecretFieldGuard.hpp"

using namespace pelisk;

// With PELISK_KEEP_FREED set, free() gives nothing back: every block freed
// stays as it was left, so a copy freed without being overwritten is found
// whatever the heap would have reused. (AddressSanitizer has a free() of its
// own; its builds skip the scan.)
#if defined(__SANITIZE_ADDRESS__)
#define PELISK_OWN_FREE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELISK_OWN_FREE 0
#endif
#endif
#ifndef PELISK_OWN_FREE
#define PELISK_OWN_FREE 1
#endif
#if PELISK_OWN_FREE
namespace {
const bool keepFreed = std::getenv("PELISK_KEEP_FREED") != nullptr;
}
extern "C" void __libc_free(void*);
extern "C" void free(void* block) {
    if (!keepFreed) __libc_free(block);
}
#endif

namespace {

struct Failure {
    std::string what;
};

template <class Done>
void pumpUntil(Done done, const char* what) {
    // A running event loop, as in the program, so that what the screens
    // delete later is deleted.
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    bool timedOut = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        } else if (timer.elapsed() > 30'000) {
            timedOut = true;
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    if (timedOut) throw Failure{std::string("timed out waiting for ") + what};
    // A last turn for what was deleted later on the way.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget* find(QWidget* root, const char* name) {
    for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(name)))
        if (w->isVisible()) return w;
    throw Failure{std::string("no visible ") + name};
}

void click(QWidget* root, const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(find(root, name));
    if (button == nullptr || !button->isEnabled()) throw Failure{std::string("no enabled button ") + name};
    button->click();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw Failure{"bad hex"};
}

// Types the UTF-8 text given in hex into the field's input, one key event a
// character, at the end of what it holds.
void typeHex(QWidget* root, const char* fieldName, const std::string& hex) {
    QWidget* field = find(root, fieldName);
    QWidget* input = field->findChild<QLineEdit*>();
    if (input == nullptr) input = field->findChild<QPlainTextEdit*>();
    if (input == nullptr) input = field;
    input->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(input)) line->end(false);
    if (auto* text = qobject_cast<QPlainTextEdit*>(input)) text->moveCursor(QTextCursor::End);
    char bytes[4] = {};
    std::size_t held = 0, wanted = 0;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto byte = static_cast<unsigned char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
        if (held == 0) wanted = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        bytes[held++] = static_cast<char>(byte);
        if (held < wanted) continue;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                        QString::fromUtf8(bytes, static_cast<qsizetype>(held)));
        QCoreApplication::sendEvent(input, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &release);
        held = 0;
    }
    plx_secure_zero(bytes, sizeof bytes);
    QCoreApplication::processEvents();
}

// The user passes every step-up prompt (the prompt is the system's own).
class PassingStepUp final : public StepUpAuthenticator {
public:
    void requireStepUpAuthentication(const std::string&, SessionCompletion done) override { done(nullptr); }
};

QFileDialog* shownFolderDialog(QWidget* window) {
    for (auto* dialog : window->findChildren<QFileDialog*>(QStringLiteral("folderDialog")))
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// The sheets go into the set's own folder inside the chosen one.
int pdfCount(const QString& folder) {
    return static_cast<int>(QDir(QDir(folder).filePath(QStringLiteral("Pelisk_PhieuCuuHo")))
                                .entryList({QStringLiteral("*.pdf")}, QDir::Files)
                                .size());
}

class Subject {
public:
    explicit Subject(PeliskAppDelegate& delegate) : delegate_(delegate) {}

    void run(const std::string& command, std::istringstream& args) {
        QWidget* window = &delegate_.mainWindow();
        VaultSessionController& session = delegate_.session();
        if (command == "create") {
            std::string password;
            args >> password;
            typeHex(window, "masterPasswordField", password);
            typeHex(window, "confirmPasswordField", password);
            click(window, "createVaultButton");
            pumpUntil([&] { return session.unlock().isUnlocked() && !session.unlock().isUnlockInProgress(); },
                      "the new vault");
            pumpUntil([&] { return window->findChild<QWidget*>(QStringLiteral("newItemButton")) != nullptr; },
                      "the workspace");
        } else if (command == "unlock") {
            std::string password;
            args >> password;
            typeHex(window, "unlockPasswordField", password);
            click(window, "unlockButton");
            pumpUntil([&] { return session.unlock().isUnlocked() && !session.unlock().isUnlockInProgress(); },
                      "the unlock");
            pumpUntil([&] { return window->findChild<QWidget*>(QStringLiteral("newItemButton")) != nullptr; },
                      "the workspace");
        } else if (command == "item") {
            std::string title, password, totp, note;
            args >> title >> password >> totp >> note;
            newItem(window, "newItem_login");
            typeHex(window, "titleField", title);
            typeHex(window, "passwordField", password);
            typeHex(window, "totpField", totp);
            typeHex(window, "notesField", note);
            click(window, "saveButton");
            pumpUntil([&] { return session.summaries().size() == 1 && pageShown(window); }, "the saved item");
        } else if (command == "wallet") {
            std::string title, seed;
            args >> title >> seed;
            const std::size_t before = session.summaries().size();
            newItem(window, "newItem_crypto_wallet");
            typeHex(window, "titleField", title);
            typeHex(window, "walletSeedWordsField", seed);
            click(window, "saveButton");
            pumpUntil([&] { return session.summaries().size() == before + 1 && pageShown(window); },
                      "the saved wallet");
        } else if (command == "wifi") {
            // A Wi-Fi network saved; its page shows the joining QR code.
            std::string title, ssid, password;
            args >> title >> ssid >> password;
            const std::size_t before = session.summaries().size();
            newItem(window, "newItem_wifi");
            typeHex(window, "titleField", title);
            typeHex(window, "wifiSsidField", ssid);
            typeHex(window, "passwordField", password);
            click(window, "saveButton");
            pumpUntil(
                [&] {
                    return session.summaries().size() == before + 1 && pageShown(window) &&
                           find(window, "wifiQRImage") != nullptr;
                },
                "the saved network and its code");
        } else if (command == "note") {
            // More typed at the end of the shown item's note, then saved.
            std::string more;
            args >> more;
            editAndSave(window, "notesField", more);
        } else if (command == "reveal") {
            click(window, "passwordRevealButton");
            pumpUntil([&] { return pageShown(window); }, "the revealed page");
        } else if (command == "copy") {
            click(window, "passwordCopyButton");
            pumpUntil([&] { return pageShown(window); }, "the copy");
        } else if (command == "paste") {
            // Another program reads the clipboard (X only); its output is dropped.
            QProcess reader;
            reader.setStandardOutputFile(QProcess::nullDevice());
            reader.start(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
            pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, "xclip");
            if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
                throw Failure{"xclip failed"};
        } else if (command == "edit") {
            std::string more;
            args >> more;
            editAndSave(window, "titleField", more);
        } else if (command == "recovery") {
            // The recovery export started from the settings sheet, up to its
            // folder dialog; with a folder (hex), the dialog accepted there
            // and the three sheets written.
            std::string folderHex;
            args >> folderHex;
            click(window, "settingsButton");
            pumpUntil([&] { return window->findChild<QWidget*>(QStringLiteral("recoveryExportButton")); },
                      "the settings sheet");
            click(window, "recoveryExportButton");
            pumpUntil([&] { return shownFolderDialog(window) != nullptr; }, "the folder dialog");
            if (!folderHex.empty()) {
                std::string bytes;
                for (std::size_t i = 0; i + 1 < folderHex.size(); i += 2)
                    bytes.push_back(
                        static_cast<char>(hexDigit(folderHex[i]) * 16 + hexDigit(folderHex[i + 1])));
                const QString folder = QString::fromStdString(bytes);
                QDir().mkpath(folder);
                QFileDialog* dialog = shownFolderDialog(window);
                dialog->setDirectory(folder);
                QMetaObject::invokeMethod(dialog, "accept");
                pumpUntil([&] { return pdfCount(folder) == 3 && shownFolderDialog(window) == nullptr; },
                          "the written sheets");
            }
        } else if (command == "lock") {
            session.unlock().lockNow(std::nullopt);
            pumpUntil([&] { return !session.unlock().isUnlocked() && session.pendingFileOperations() == 0; },
                      "the lock");
            pumpUntil(
                [&] { return window->findChild<QWidget*>(QStringLiteral("unlockPasswordField")) != nullptr; },
                "the unlock screen");
        } else {
            throw Failure{"unknown command " + command};
        }
    }

private:
    static void newItem(QWidget* window, const char* action) {
        auto* button = qobject_cast<QToolButton*>(find(window, "newItemButton"));
        QAction* kind =
            button->menu() != nullptr ? button->menu()->findChild<QAction*>(QLatin1String(action)) : nullptr;
        if (kind == nullptr) throw Failure{std::string("no action ") + action};
        kind->trigger();
        pumpUntil([&] { return window->findChild<QWidget*>(QStringLiteral("saveButton")) != nullptr; },
                  "the editor");
    }

    // The shown item edited: more typed at the end of one field, then saved.
    static void editAndSave(QWidget* window, const char* fieldName, const std::string& moreHex) {
        click(window, "itemEditButton");
        pumpUntil([&] { return window->findChild<QWidget*>(QStringLiteral("saveButton")) != nullptr; },
                  "the editor");
        typeHex(window, fieldName, moreHex);
        click(window, "saveButton");
        pumpUntil([&] { return pageShown(window); }, "the saved edit");
    }

    static bool pageShown(QWidget* window) {
        bool shown = false;
        for (QWidget* page : window->findChildren<QWidget*>(QStringLiteral("itemDetailPage")))
            shown = shown || page->isVisible();
        return shown && window->findChild<QWidget*>(QStringLiteral("saveButton")) == nullptr;
    }

    PeliskAppDelegate& delegate_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelisk"));
    QApplication::setApplicationName(QStringLiteral("Pelisk"));

    auto settings = std::make_shared<InMemorySettingsStore>();
    PLXLocalizer localizer(settings, PLXLocalizer::defaultStringsDirectory(), std::vector<std::string>{"vi"});
    ConcealedClipboard& clipboard = ConcealedClipboard::shared();
    routeSecretFieldCopiesThrough(clipboard);

    PeliskAppDelegate::Parts parts;
    parts.services.settings = settings;
    parts.services.localizer = &localizer;
    parts.services.clipboard = std::make_shared<ConcealedClipboardAdapter>(clipboard);
    parts.services.newVaultParams = Argon2idParams::interactiveTest();
    parts.services.hardenProcess = [] {};
    parts.services.stepUp = std::make_shared<PassingStepUp>();
    PeliskAppDelegate delegate(std::move(parts));
    delegate.applicationDidFinishLaunching();
    Subject subject(delegate);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream args(line);
        std::string command;
        args >> command;
        if (command == "quit") break;
        try {
            subject.run(command, args);
            std::cout << "ok" << std::endl;
        } catch (const Failure& failure) {
            std::cout << "error " << failure.what << std::endl;
        } catch (const std::exception& e) {
            std::cout << "error " << e.what() << std::endl;
        }
        plx_secure_zero(line.data(), line.size());
    }
    delegate.applicationWillTerminate();
    return 0;
}
