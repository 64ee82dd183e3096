// Two computers, one vault: two Syncthing instances on 127.0.0.1, each with
// its own home and API key, share one folder between two sessions. The link
// is paused, both sides change the vault (different items and the same one),
// the link resumes: both sessions end with the same items, the item changed
// on both sides kept with its other version as a conflict copy, no conflict
// file left and each vault file whole. Each program keeps its journal out of
// the sync through the folder's .stignore.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <deque>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "session/SessionFixture.hpp"
#include "support/SpinUntil.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;

std::string findSyncthing() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path p = fs::path(dir) / "syncthing";
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One Syncthing instance: generated home, loopback only, nothing announced.
class Syncthing {
public:
    Syncthing(const std::string& binary, const fs::path& home, std::string apiKey)
        : home_(home), apiKey_(std::move(apiKey)), guiPort_(freePort()), listenPort_(freePort()) {
        QProcess generate;
        generate.start(QString::fromStdString(binary),
                       {"generate", QString::fromStdString("--home=" + home.string()), "--no-default-folder",
                        "--skip-port-probing"});
        generate.waitForFinished(30000);
        std::ifstream in(home / "config.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const auto set = [&](const std::string& tag, const std::string& value) {
            config = std::regex_replace(config, std::regex("<" + tag + ">[^<]*</" + tag + ">"),
                                        "<" + tag + ">" + value + "</" + tag + ">");
        };
        set("listenAddress", "tcp://127.0.0.1:" + std::to_string(listenPort_));
        set("globalAnnounceEnabled", "false");
        set("localAnnounceEnabled", "false");
        set("relaysEnabled", "false");
        set("natEnabled", "false");
        set("startBrowser", "false");
        set("urAccepted", "-1");
        set("autoUpgradeIntervalH", "0");
        set("crashReportingEnabled", "false");
        set("reconnectionIntervalS", "1");
        // Syncthing stops a folder when less than 1 % of the disk is free,
        // which on a big shared disk can be gigabytes; the vault is tiny.
        config = std::regex_replace(config, std::regex("<minHomeDiskFree unit=\"%\">[^<]*</minHomeDiskFree>"),
                                    "<minHomeDiskFree unit=\"%\">0</minHomeDiskFree>");
        std::ofstream(home / "config.xml") << config;

        process_.setProgram(QString::fromStdString(binary));
        process_.setArguments({"serve", QString::fromStdString("--home=" + home.string()),
                               QString::fromStdString("--gui-address=127.0.0.1:" + std::to_string(guiPort_)),
                               QString::fromStdString("--gui-apikey=" + apiKey_), "--no-browser",
                               "--no-restart", "--no-upgrade",
                               QString::fromStdString("--logfile=" + (home / "log").string())});
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("STNODEFAULTFOLDER", "1");
        env.insert("STNOUPGRADE", "1");
        env.insert("HOME", QString::fromStdString(home.string()));
        process_.setProcessEnvironment(env);
        process_.start();
        process_.waitForStarted(10000);
    }
    ~Syncthing() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // One request to the REST API; the body of the answer, empty on failure.
    std::string call(const std::string& method, const std::string& path, const std::string& body = {}) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(guiPort_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return {};
        }
        const std::string request =
            method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + apiKey_ +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        const auto end = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.1 2", 0) != 0 || end == std::string::npos) return {};
        return answer.substr(end + 4);
    }
    std::string deviceID() const {
        std::smatch m;
        const std::string status = call("GET", "/rest/system/status");
        return std::regex_search(status, m, std::regex("\"myID\"\\s*:\\s*\"([A-Z0-9-]+)\"")) ? m[1].str()
                                                                                             : "";
    }
    int listenPort() const { return listenPort_; }
    // What a failed wait prints: the folder's state and the end of the log.
    std::string report() const {
        std::ifstream in(home_ / "log");
        std::deque<std::string> last;
        for (std::string line; std::getline(in, line);) {
            last.push_back(line);
            if (last.size() > 25) last.pop_front();
        }
        std::string out = call("GET", "/rest/db/status?folder=vault") + "\n";
        for (const auto& line : last) out += line + "\n";
        return out;
    }
    bool connectedTo(const std::string& device) const {
        const std::string connections = call("GET", "/rest/system/connections");
        const auto at = connections.find("\"" + device + "\"");
        if (at == std::string::npos) return false;
        const auto flag = connections.find("\"connected\"", at);
        return flag != std::string::npos && connections.compare(flag, 17, "\"connected\": true") == 0;
    }
    // The folder is scanned and holds everything the other side announced.
    bool idleAndComplete(const std::string& folder) const {
        const std::string status = call("GET", "/rest/db/status?folder=" + folder);
        return status.find("\"state\": \"idle\"") != std::string::npos &&
               status.find("\"needTotalItems\": 0") != std::string::npos;
    }

private:
    fs::path home_;
    std::string apiKey_;
    int guiPort_;
    int listenPort_;
    QProcess process_;
};

class SyncthingVault : public SessionTest {
protected:
    struct Side {
        fs::path folder;
        std::unique_ptr<Syncthing> syncthing;
        std::string id;
        std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
        std::unique_ptr<VaultSessionController> session;
    };

    void SetUp() override {
        const std::string binary = findSyncthing();
        if (binary.empty()) GTEST_SKIP() << "syncthing is not installed";
        int n = 0;
        for (Side* side : {&a, &b}) {
            const std::string name = n++ == 0 ? "laptop" : "desktop";
            side->folder = dir.path() / name / "Sync";
            fs::create_directories(side->folder);
            side->syncthing =
                std::make_unique<Syncthing>(binary, dir.path() / name / "syncthing", "key-" + name);
        }
        ASSERT_TRUE(pumpUntil([&] {
            a.id = a.syncthing->deviceID();
            b.id = b.syncthing->deviceID();
            return !a.id.empty() && !b.id.empty();
        }));
        // Only the laptop dials, and only once the desktop knows it: a dial
        // the other side refuses waits out Syncthing's redial back-off,
        // which under load takes tens of seconds.
        for (auto [self, other] : {std::pair{&b, &a}, std::pair{&a, &b}}) {
            const std::string address =
                self == &a ? "tcp://127.0.0.1:" + std::to_string(other->syncthing->listenPort()) : "dynamic";
            self->syncthing->call(
                "POST", "/rest/config/devices",
                "{\"deviceID\":\"" + other->id + "\",\"name\":\"peer\",\"addresses\":[\"" + address + "\"]}");
            self->syncthing->call(
                "POST", "/rest/config/folders",
                "{\"id\":\"vault\",\"label\":\"vault\",\"path\":\"" + self->folder.string() +
                    "\",\"type\":\"sendreceive\",\"fsWatcherEnabled\":true,\"fsWatcherDelayS\":1,"
                    "\"rescanIntervalS\":2,\"minDiskFree\":{\"value\":0,\"unit\":\"%\"},\"devices\":[{"
                    "\"deviceID\":\"" +
                    self->id + "\"},{\"deviceID\":\"" + other->id + "\"}]}");
        }
        ASSERT_TRUE(pumpUntil([&] {
            return a.syncthing->connectedTo(b.id) && b.syncthing->connectedTo(a.id);
        })) << report();
    }

    void TearDown() override {
        for (Side* side : {&a, &b}) side->session.reset();
        for (Side* side : {&a, &b}) side->syncthing.reset();
    }

    void openSession(Side& side) {
        side.settings->setString(SettingsKeys::activeVaultPath, (side.folder / "Personal.pxvault").string());
        VaultSessionServices services = makeServices();
        services.settings = side.settings;
        side.session = std::make_unique<VaultSessionController>(std::move(services));
        bool finished = false;
        std::exception_ptr error;
        side.session->unlock().unlockWithPassword(kPassword, std::nullopt, [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
        ASSERT_EQ(error, nullptr) << textOf(error);
    }

    static std::multiset<std::string> titles(const VaultSessionController& session) {
        std::multiset<std::string> out;
        for (const auto& s : session.summaries()) out.insert(s.title);
        return out;
    }
    static void rename(VaultSessionController& session, const Uuid& id, const std::string& title,
                       const std::string& password) {
        for (auto s : session.summaries()) {
            if (s.id != id) continue;
            s.title = title;
            session.items().saveItem(s, makeSecret(password));
            ASSERT_TRUE(pelisk::testing::waitForSessionWork(session));
            return;
        }
    }
    static bool noConflictFiles(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // Syncthing's own partial download of a copy deleted meanwhile;
            // Syncthing removes it itself.
            if (name.starts_with(".syncthing.") && name.ends_with(".tmp")) continue;
            if (name.find("sync-conflict") != std::string::npos || name.find("xung đột") != std::string::npos)
                return false;
        }
        return true;
    }
    static std::string listing(const fs::path& folder) {
        std::string out;
        for (const auto& e : fs::directory_iterator(folder)) out += e.path().filename().string() + "; ";
        return out;
    }
    static std::string integrity(const fs::path& file) {
        sqlite3* db = nullptr;
        std::string result;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return result;
    }

    std::string report() const {
        return "laptop " + a.syncthing->report() + "\ndesktop " + b.syncthing->report();
    }

    Side a, b;
};

TEST_F(SyncthingVault, TwoComputersConvergeWithNothingLostAndNothingAsked) {
    const auto ids = writeVault(a.folder / "Personal.pxvault",
                                {makeSummary("Mail"), makeSummary("Bank"), makeSummary("Shared")});
    ASSERT_TRUE(pumpUntil([&] {
        std::error_code ec;
        return fs::file_size(b.folder / "Personal.pxvault", ec) ==
                   fs::file_size(a.folder / "Personal.pxvault", ec) &&
               b.syncthing->idleAndComplete("vault");
    })) << report();
    openSession(a);
    openSession(b);
    // Each program kept its journal and temporary files out of the sync, in
    // words its own Syncthing reads.
    for (Side* side : {&a, &b}) {
        ASSERT_TRUE(pumpUntil([&] {
            const std::string ignores = side->syncthing->call("GET", "/rest/db/ignores?folder=vault");
            return ignores.find("\"Personal*.pxvault-journal\"") != std::string::npos &&
                   ignores.find("\".Personal*.pxvault.tmp-*\"") != std::string::npos;
        })) << side->syncthing->call("GET", "/rest/db/ignores?folder=vault");
    }

    // The laptop alone pauses the link; its resume dials the desktop at once.
    a.syncthing->call("POST", "/rest/system/pause?device=" + b.id);
    ASSERT_TRUE(
        pumpUntil([&] { return !a.syncthing->connectedTo(b.id) && !b.syncthing->connectedTo(a.id); }));

    rename(*a.session, ids[0], "Mail (laptop)", "a-mail");
    a.session->items().saveItem(makeSummary("New on the laptop"), makeSecret("a-new"));
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*a.session));
    rename(*a.session, ids[2], "Shared (laptop)", "a-shared");
    rename(*b.session, ids[1], "Bank (desktop)", "b-bank");
    b.session->items().saveItem(makeSummary("New on the desktop"), makeSecret("b-new"));
    ASSERT_TRUE(pelisk::testing::waitForSessionWork(*b.session));
    rename(*b.session, ids[2], "Shared (desktop)", "b-shared");
    // Both sides scanned their change before the link comes back.
    ASSERT_TRUE(pumpUntil([&] {
        return a.syncthing->idleAndComplete("vault") && b.syncthing->idleAndComplete("vault");
    })) << report();

    a.syncthing->call("POST", "/rest/system/resume?device=" + b.id);

    // The laptop's version and the desktop's differ in the one item both
    // changed: the later one keeps it, the other stays beside it as a copy.
    const auto converged = [&] {
        const auto left = titles(*a.session);
        return left.size() == 6 && left == titles(*b.session) && left.count("Mail (laptop)") == 1 &&
               left.count("Bank (desktop)") == 1 && left.count("New on the laptop") == 1 &&
               left.count("New on the desktop") == 1 && noConflictFiles(a.folder) &&
               noConflictFiles(b.folder) && !a.session->sync().isSyncPassPending() &&
               !b.session->sync().isSyncPassPending() && a.syncthing->idleAndComplete("vault") &&
               b.syncthing->idleAndComplete("vault");
    };
    ASSERT_TRUE(spinUntil(converged, 50000))
        << "laptop " << ::testing::PrintToString(titles(*a.session)) << " desktop "
        << ::testing::PrintToString(titles(*b.session)) << "\nlaptop folder " << listing(a.folder)
        << "\ndesktop folder " << listing(b.folder) << "\n"
        << report();
    const auto all = titles(*a.session);
    const bool laptopWon = all.count("Shared (laptop)") == 1;
    EXPECT_EQ(all.count(laptopWon ? "Shared (desktop) (bản xung đột)" : "Shared (laptop) (bản xung đột)"), 1u)
        << ::testing::PrintToString(all);
    EXPECT_FALSE(a.session->sync().offeredConflictCopy().has_value());
    EXPECT_FALSE(b.session->sync().offeredConflictCopy().has_value());
    for (Side* side : {&a, &b}) {
        side->session->unlock().lockNow(std::nullopt);
        EXPECT_EQ(integrity(side->folder / "Personal.pxvault"), "ok");
    }
}

}  // namespace
}  // namespace pelisk::testing
