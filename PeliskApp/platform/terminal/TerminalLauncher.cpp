#include "platform/terminal/TerminalLauncher.hpp"

#include <QDir>
#include <QProcess>

#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"

namespace pelisk {

TerminalLauncher::~TerminalLauncher() = default;

QString CommandTerminalLauncher::configuredCommand() {
    auto stored = standardSettingsStore()->string(SettingsKeys::terminalCommand);
    if (stored && !QString::fromStdString(*stored).trimmed().isEmpty())
        return QString::fromStdString(*stored);
    return QString::fromLatin1(defaultCommand);
}

CommandTerminalLauncher::CommandTerminalLauncher(QString command) : command_(std::move(command)) {}

bool CommandTerminalLauncher::open(const std::filesystem::path& script) {
    QStringList words = QProcess::splitCommand(command_);
    if (words.isEmpty()) return false;
    QString program = words.takeFirst();
    words << QString::fromStdString(script.string());
    // startDetached returns once the program was executed (or failed to be);
    // it never waits for the terminal to end.
    return QProcess::startDetached(program, words, QDir::homePath());
}

}  // namespace pelisk
