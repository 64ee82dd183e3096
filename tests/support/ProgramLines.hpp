#pragma once
// A test program's standard output read as it comes: each complete line,
// split at its spaces; a partial line waits for the rest.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace pelisk::testing {

class ProgramLines {
public:
    std::vector<QStringList> take(QProcess& process) {
        pending_ += process.readAllStandardOutput().toStdString();
        std::vector<QStringList> lines;
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            lines.push_back(QString::fromStdString(pending_.substr(0, end)).split(QLatin1Char(' ')));
            pending_.erase(0, end + 1);
        }
        return lines;
    }

private:
    std::string pending_;
};

}  // namespace pelisk::testing
