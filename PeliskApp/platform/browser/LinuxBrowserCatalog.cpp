#include "platform/browser/LinuxBrowserCatalog.hpp"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

namespace pelisk {

namespace {

using Engine = InstalledBrowserTarget::Engine;

// Folders holding .desktop files, in the order the XDG base directories give.
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    folders.emplace_back(home.toStdString() + "/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.emplace_back(dir.toStdString() + "/applications");
    return folders;
}

bool isWebAddress(const std::string& url) {
    const auto starts = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("https://") || starts("http://");
}

void startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromStdString(a);
    QProcess::startDetached(QString::fromStdString(program), args);
}

}  // namespace

const std::vector<LinuxBrowserCatalog::Row>& LinuxBrowserCatalog::table() {
    static const std::vector<Row> rows{
        {"chromium",
         "Chromium",
         {"chromium.desktop", "chromium-browser.desktop"},
         "/usr/bin/chromium",
         {"chromium", "chromium-browser"},
         Engine::chromium},
        {"google-chrome",
         "Google Chrome",
         {"google-chrome.desktop"},
         "/usr/bin/google-chrome-stable",
         {"chrome"},
         Engine::chromium},
        {"brave-browser",
         "Brave Browser",
         {"brave-browser.desktop"},
         "/usr/bin/brave-browser",
         {"brave"},
         Engine::chromium},
        {"microsoft-edge",
         "Microsoft Edge",
         {"microsoft-edge.desktop"},
         "/usr/bin/microsoft-edge",
         {"msedge"},
         Engine::chromium},
        {"firefox",
         "Firefox",
         {"firefox.desktop", "firefox-esr.desktop"},
         "/usr/bin/firefox",
         {"firefox", "firefox-esr", "firefox-bin"},
         Engine::firefox},
        {"vivaldi",
         "Vivaldi",
         {"vivaldi-stable.desktop"},
         "/usr/bin/vivaldi",
         {"vivaldi-bin"},
         Engine::chromium},
        {"opera", "Opera", {"opera.desktop"}, "/usr/bin/opera", {"opera"}, Engine::chromium},
    };
    return rows;
}

LinuxBrowserCatalog::LinuxBrowserCatalog(Launcher launcher, bool ask, QObject* parent)
    : QObject(parent), launch_(launcher ? std::move(launcher) : Launcher(&startDetached)) {
    if (ask) askDefaultBrowser();
}

void LinuxBrowserCatalog::askDefaultBrowser() {
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        const std::string id = QString::fromUtf8(process->readAllStandardOutput()).trimmed().toStdString();
        if (status == QProcess::NormalExit && code == 0 && !id.empty()) defaultBrowserID_ = id;
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    process->start(QStringLiteral("xdg-settings"),
                   {QStringLiteral("get"), QStringLiteral("default-web-browser")});
}

std::vector<InstalledBrowserTarget> LinuxBrowserCatalog::discoverInstalledBrowsers() {
    const auto folders = applicationFolders();
    std::vector<InstalledBrowserTarget> found;
    for (const Row& row : table()) {
        std::optional<std::filesystem::path> desktopFile;
        std::string desktopID;
        for (const std::string& id : row.desktopIDs) {
            for (const auto& folder : folders) {
                std::error_code ec;
                if (std::filesystem::exists(folder / id, ec)) {
                    desktopFile = folder / id;
                    desktopID = id;
                    break;
                }
            }
            if (desktopFile) break;
        }
        if (!desktopFile) continue;
        std::string executable = row.executable;
        std::error_code ec;
        if (!std::filesystem::exists(executable, ec)) {
            const QString onPath = QStandardPaths::findExecutable(
                QString::fromStdString(std::filesystem::path(executable).filename().string()));
            if (!onPath.isEmpty()) executable = onPath.toStdString();
        }
        found.push_back(InstalledBrowserTarget{row.id, row.name, desktopID, desktopFile->string(), executable,
                                               row.engine});
    }
    return found;
}

std::vector<std::string> LinuxBrowserCatalog::launchArguments(Engine engine, const std::string& url,
                                                              bool incognito) {
    std::vector<std::string> args;
    if (engine == Engine::firefox) {
        if (incognito) args.emplace_back("-private-window");
    } else {
        args.emplace_back("--force-renderer-accessibility");
        if (incognito) args.emplace_back("--incognito");
    }
    args.push_back(url);
    return args;
}

void LinuxBrowserCatalog::openURLInBrowser(const std::string& url,
                                           const std::optional<InstalledBrowserTarget>& preferred,
                                           bool incognito,
                                           const std::vector<InstalledBrowserTarget>& installed,
                                           std::function<void(std::optional<std::string>)> done) {
    // Only web addresses are opened: nothing else can reach a browser's
    // command line, where a leading dash would read as an option.
    if (!isWebAddress(url)) return done(std::nullopt);

    std::optional<InstalledBrowserTarget> target = preferred;
    if (!target && defaultBrowserID_) {
        for (const auto& browser : installed) {
            if (browser.bundleID == *defaultBrowserID_) target = browser;
        }
    }
    if (!target && incognito && !installed.empty()) target = installed.front();
    if (target && target->engine != Engine::safari) {
        launch_(target->executablePath, launchArguments(target->engine, url, incognito));
        return done(target->bundleID);
    }
    // A default browser outside the table opens through the desktop.
    launch_("xdg-open", {url});
    done(defaultBrowserID_);
}

std::optional<std::string> LinuxBrowserCatalog::browserIDForExecutable(const std::string& executable) {
    std::string name = std::filesystem::path(executable).filename().string();
    // A replaced binary reads "chromium (deleted)" until the browser restarts.
    if (const auto space = name.find(" (deleted)"); space != std::string::npos) name.erase(space);
    for (const Row& row : table()) {
        for (const std::string& process : row.processNames) {
            if (process == name) return row.desktopIDs.front();
        }
    }
    return std::nullopt;
}

}  // namespace pelisk
