#include "platform/terminal/OneClickSSHLauncher.hpp"

#include <QTimer>

#include "base/PeliskError.hpp"
#include "bridge/PelixUnixSocketTransport.hpp"
#include "crypto/ScopedWipe.hpp"
#include "platform/terminal/OneClickSSHError.hpp"
#include "platform/terminal/SSHConnectionScript.hpp"
#include "store/AtomicFile.hpp"

namespace pelisk {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// The trimmed key and one line feed, built straight into a wiping buffer.
SecureBytesRef keyForAgent(std::string_view key) {
    std::string line;
    ScopedWipe wipe(line);
    line.reserve(key.size() + 1);
    line.append(key);
    line.push_back('\n');
    return SecureBytes::fromUtf8(line);
}

}  // namespace

struct OneClickSSHLauncher::Pending {
    ServerSSHDetails server;  // host, port, user name and jump host only
    SecureBytesRef password;  // null when the item has none
    Done done;

    ~Pending() {
        if (password) password->wipe();
    }
};

std::filesystem::path OneClickSSHLauncher::defaultScriptFolder() {
    return PelixUnixSocketTransport::defaultSocketURL().parent_path() / "connect";
}

OneClickSSHLauncher::OneClickSSHLauncher(SSHKeyAgent& agent, TerminalLauncher& terminal,
                                         ConcealedClipboard& clipboard, std::filesystem::path scriptFolder,
                                         QObject* parent)
    : QObject(parent),
      agent_(agent),
      terminal_(terminal),
      clipboard_(clipboard),
      scriptFolder_(std::move(scriptFolder)) {}

OneClickSSHLauncher::~OneClickSSHLauncher() = default;

bool OneClickSSHLauncher::launch(const VaultItemSecret& secret, Done done) {
    const auto* details = secret.details.as<ServerSSHDetails>();
    if (details == nullptr || details->host.empty()) return false;
    SSHConnectionScript::checkCommandLineValues(*details);

    auto pending = std::make_unique<Pending>();
    pending->server.host = details->host;
    pending->server.port = details->port;
    pending->server.username = details->username;
    pending->server.jumpHost = details->jumpHost;
    if (!secret.password.empty()) pending->password = SecureBytes::fromUtf8(secret.password);
    pending->done = std::move(done);
    const quint64 id = nextId_++;
    pending_.emplace(id, std::move(pending));

    std::string_view key = trimmed(details->privateKeyPEM);
    if (key.empty()) {
        QTimer::singleShot(0, this, [this, id] { proceed(id, false); });
    } else {
        agent_.addKey(keyForAgent(key), kKeyLifetime, [this, id](bool loaded) {
            // Never inside launch(), whatever the agent does.
            QTimer::singleShot(0, this, [this, id, loaded] { proceed(id, loaded); });
        });
    }
    return true;
}

void OneClickSSHLauncher::cancelPending() {
    agent_.cancelAll();
    pending_.clear();
}

void OneClickSSHLauncher::proceed(quint64 id, bool keyLoaded) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    std::unique_ptr<Pending> pending = std::move(it->second);
    pending_.erase(it);

    const auto fail = [&](const OneClickSSHError& error) {
        pending->done({false, QString::fromStdString(error.errorDescription())});
    };
    std::filesystem::path script;
    try {
        createPrivateDirectories(scriptFolder_);
        script = scriptFolder_ / SSHConnectionScript::newScriptName();
        writeFileAtomically(script, asBytes(SSHConnectionScript::content(script, pending->server)), 0700);
    } catch (const std::exception& e) {
        return fail(OneClickSSHError::scriptNotWritten(userFacingMessage(e)));
    }
    if (!terminal_.open(script)) {
        std::error_code ignored;
        std::filesystem::remove(script, ignored);
        return fail(OneClickSSHError::terminalNotOpened(terminal_.description().toStdString()));
    }

    QString toast;
    if (keyLoaded) {
        toast = QStringLiteral("Đã nạp khóa SSH vào RAM Agent (tự hủy sau 30s, 0 byte chạm đĩa)!");
    } else if (pending->password) {
        clipboard_.copyConcealed(pending->password, kPasswordClipboardSeconds);
        pending->password = nullptr;  // the clipboard owns and wipes it now
        toast = QStringLiteral("Đã mở Terminal SSH & chép ẩn mật khẩu (20s)");
    } else {
        toast = QStringLiteral("Đã khởi chạy kết nối SSH tới %1")
                    .arg(QString::fromStdString(SSHConnectionScript::destination(pending->server)));
    }
    pending->done({true, toast});
}

}  // namespace pelisk
