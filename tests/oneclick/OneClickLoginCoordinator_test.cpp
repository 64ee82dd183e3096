// The one-click actions through a real session over a vault file: when they
// start, step-up, the database script and its failures, and the Wi-Fi join.
#include "oneclick/OneClickLoginCoordinator.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/terminal/TerminalLauncher.hpp"
#include "session/SessionFixture.hpp"
#include "support/FakeWiFiJoiner.hpp"
#include "support/LocalService.hpp"
#include "support/TempDir.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;

// Puts a real coordinator into the session and gives it recording ends. A test sets the fields it
// needs, calls start(), saves an item with a helper, passes it to trigger() and reads the outcome
// from terminal, wifi, opened and the session's notices.
class OneClickTest : public SessionTest {
protected:
    // The tests compare whole Vietnamese sentences, so the language is fixed before start() builds
    // the session.
    OneClickTest() {
        // The coordinator's texts come from the program's localizer.
        PLXLocalizer::shared().setLanguage(AppLanguage::Case::vi, false);
    }
    // The coordinator the session owns holds the terminal and the Wi-Fi fakes
    // below: the session goes first.
    ~OneClickTest() override { session.reset(); }

    // The factory reads realTerminal and scriptSweepDelay when it builds the coordinator. Both
    // must be set before this call, and a test that changes one later resets the session and calls
    // start() again.
    void start() {
        startUnlocked([this](VaultSessionServices& services) {
            services.makeOneClickLogin =
                [this](VaultSessionController& s) -> std::unique_ptr<OneClickLoginService> {
                OneClickLoginCoordinator::Services coordinatorServices;
                // The coordinator gets plain pointers; the fixture keeps ownership of the launcher
                // and of both fakes.
                coordinatorServices.terminal = realTerminal ? realTerminal.get() : &terminal;
                coordinatorServices.wifi = &wifi;
                coordinatorServices.scriptFolder = dir.path() / "run" / "connect";
                coordinatorServices.scriptSweepDelay = scriptSweepDelay;
                // Records the address alone, so a test can tell that a page was opened but not in
                // which browser or whether privately.
                coordinatorServices.openWebPage = [this](const std::string& url,
                                                         const std::optional<InstalledBrowserTarget>&,
                                                         bool) { opened.push_back(url); };
                return std::make_unique<OneClickLoginCoordinator>(s, std::move(coordinatorServices));
            };
        });
    }

    // Saves an item through the session and returns the summary the session lists afterwards, not
    // the one built here. The running number keeps titles apart ("Kho 1", then "Kho 2"), so the
    // search by title finds the item just saved.
    VaultItemSummary save(VaultItemCategory category, VaultCategoryDetails details,
                          const std::string& password, bool guarded = false) {
        VaultItemSummary s = makeSummary("Kho " + std::to_string(++count), category);
        s.requiresStepUpAuth = guarded;
        VaultItemSecret secret;
        secret.password = password;
        secret.details = std::move(details);
        session->items().saveItem(s, secret);
        // The list is read only after the session's pending work is done, or the new item could
        // still be absent from it.
        EXPECT_TRUE(pelisk::testing::waitForSessionWork(*session));
        session->notices().setStatusBannerMessage(std::nullopt);  // the save's own toast
        for (const auto& saved : session->summaries()) {
            if (saved.title == s.title) return saved;
        }
        // ADD_FAILURE does not stop the test: it goes on with the local summary and is reported as
        // failed.
        ADD_FAILURE() << "not saved";
        return s;
    }

    // A complete PostgreSQL item. The host is a parameter because one test needs a host that is
    // refused.
    VaultItemSummary database(const std::string& host, bool guarded = false) {
        DatabaseDetails d;
        d.engine = DatabaseEngine::postgresql;
        d.host = host;
        d.port = 5432;
        d.databaseName = "shop";
        d.username = "alice";
        return save(VaultItemCategory::database, d, "pg-secret", guarded);
    }

    VaultItemSummary wifiItem() {
        WifiDetails w;
        // The space and the accented letter make the exact comparisons in the join test cover
        // UTF-8 names as well.
        w.ssid = "Nhà Riêng";
        w.securityType = "WPA";
        return save(VaultItemCategory::wifi, w, "wifi-pass");
    }

    // Takes the path with no browser chosen and no private window. Only the summary is passed, so
    // the service has to fetch the secret itself, and step-up applies.
    void trigger(const VaultItemSummary& s) {
        session->oneClickLogin()->triggerFromSummary(s, std::nullopt, false);
    }

    // With the error code a missing folder gives an empty list instead of an exception. An empty
    // result therefore means "no script", whether or not the folder was ever created.
    std::vector<std::filesystem::path> scripts() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "run" / "connect", ec)) {
            out.push_back(e.path());
        }
        return out;
    }

    FakeTerminalLauncher terminal;
    std::unique_ptr<TerminalLauncher> realTerminal;  // set before start(): used instead of the fake
    // Long enough that the sweep does not interfere with tests that look at a script; the sweep
    // test shortens it to 100 ms.
    std::chrono::milliseconds scriptSweepDelay{std::chrono::seconds(60)};
    FakeWiFiJoiner wifi;
    std::vector<std::string> opened;
    int count = 0;
};

TEST_F(OneClickTest, DatabaseItemOpensItsSelfDeletingScriptInTheTerminal) {
    start();
    trigger(database("db.example.com"));
    ASSERT_EQ(terminal.opened.size(), 1u);
    const auto script = terminal.opened.front();
    EXPECT_EQ(script.parent_path(), dir.path() / "run" / "connect");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(script.filename().string().rfind("plx_db_", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100700 becomes 0700. The script carries the password, so group and others get no access.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Đã mở kết nối POSTGRESQL trên Terminal (tự xóa script ngay khi nạp)!");
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
    EXPECT_TRUE(stepUp->reasons.empty());
}

TEST_F(OneClickTest, AScriptTheTerminalNeverRanIsSweptWithThePasswordInIt) {
    scriptSweepDelay = std::chrono::milliseconds(100);
    start();
    trigger(database("db.example.com"));
    ASSERT_EQ(terminal.opened.size(), 1u);
    ASSERT_EQ(scripts().size(), 1u) << "the fake terminal runs nothing";
    // The 5 seconds are only an upper bound; the wait ends as soon as the folder is empty.
    EXPECT_TRUE(spinUntil([&] { return scripts().empty(); }, 5000));

    // One still waiting when the coordinator goes goes with it.
    scriptSweepDelay = std::chrono::seconds(60);
    // The running coordinator was built with 100 ms, so the longer delay needs a new one. With 60
    // seconds the timer cannot be what empties the folder below; only the end of the session can.
    session.reset();
    start();
    trigger(database("db.example.com"));
    ASSERT_EQ(scripts().size(), 1u);
    session.reset();
    EXPECT_TRUE(scripts().empty());
}

TEST_F(OneClickTest, FailuresReachTheAlertAndLeaveNoScript) {
    start();
    terminal.succeeds = false;
    trigger(database("db.example.com"));
    EXPECT_TRUE(scripts().empty());
    ASSERT_TRUE(session->notices().errorAlertMessage().has_value());
    EXPECT_NE(session->notices().errorAlertMessage()->find("fake-terminal -e"), std::string::npos);
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt) << "no success toast after a failure";

    // Closed so that the alert checked below can come only from the second failure.
    session->notices().closeErrorAlert();
    terminal.succeeds = true;
    // A host that begins with a dash could be read as an option by a command-line client. The
    // terminal works again here, so the host alone can stop the launch.
    trigger(database("-oProxyCommand=touch"));
    EXPECT_TRUE(scripts().empty());
    // The one entry is from the first trigger: the fake records a launch even when it fails.
    EXPECT_EQ(terminal.opened.size(), 1u) << "a refused host never reaches a terminal";
    ASSERT_TRUE(session->notices().errorAlertMessage().has_value());
    EXPECT_NE(session->notices().errorAlertMessage()->find("Máy chủ"), std::string::npos);
}

TEST_F(OneClickTest, NothingStartsWhileLocked) {
    start();
    // Saved while the vault is open; only the trigger comes after the lock.
    const auto item = database("db.example.com");
    session->unlock().lockNow(std::nullopt);
    // Clears what came before, so the checks below see only what the trigger writes.
    session->notices().setStatusBannerMessage(std::nullopt);
    trigger(item);
    EXPECT_TRUE(terminal.opened.empty());
    EXPECT_EQ(session->notices().statusBannerMessage(), std::nullopt);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

TEST_F(OneClickTest, StepUpItemAsksFirstAndARefusalStartsNothing) {
    start();
    const auto item = database("db.example.com", /*stepUp=*/true);
    trigger(item);
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(stepUp->reasons.size(), 1u);
    EXPECT_EQ(stepUp->reasons[0], "Xác thực vân tay để Đăng nhập 1-Chạm \"" + item.title + "\"");
    EXPECT_TRUE(terminal.opened.empty()) << "nothing before the answer";

    // An exception as the answer stands for a refusal, and its text is what the alert shows.
    stepUp->answer(std::make_exception_ptr(FakeError("Đã hủy xác thực.")));
    EXPECT_TRUE(terminal.opened.empty());
    EXPECT_EQ(session->notices().errorAlertMessage(), "Đã hủy xác thực.");

    // A refusal is not final: the same item can be triggered again, and an answer without an
    // exception lets it run.
    trigger(item);
    stepUp->answer();
    EXPECT_EQ(terminal.opened.size(), 1u);
}

TEST_F(OneClickTest, StepUpAnsweredAfterALockIsDropped) {
    start();
    const auto item = database("db.example.com", /*stepUp=*/true);
    trigger(item);
    session->unlock().lockNow(std::nullopt);
    // The vault is open again when the answer arrives, so looking at the present lock state would
    // not be enough to drop it. The request has to end with the unlock period it was made in.
    ASSERT_EQ(unlock(kPassword), nullptr);
    stepUp->answer();
    EXPECT_TRUE(terminal.opened.empty());
}

TEST_F(OneClickTest, WiFiJoinAnnouncesSuccessOrCopiesThePassword) {
    start();
    const auto item = wifiItem();
    trigger(item);
    ASSERT_EQ(wifi.joins.size(), 1u);
    EXPECT_EQ(wifi.joins[0].ssid, "Nhà Riêng");
    EXPECT_EQ(wifi.joins[0].password, "wifi-pass");
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Đang kết nối máy tính vào mạng Wi-Fi \"Nhà Riêng\"...");
    // The fake holds the join open until it is answered, which is why the "connecting" banner
    // could be checked first.
    wifi.answer(true);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã kết nối Wi-Fi \"Nhà Riêng\" thành công!");
    // The password goes to the clipboard only when the join fails, as in the second half.
    EXPECT_EQ(clipboard->content, std::nullopt);

    trigger(item);
    wifi.answer(false);
    EXPECT_EQ(clipboard->content, "wifi-pass");
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Đã chép ẩn mật khẩu Wi-Fi \"Nhà Riêng\" (30s) — hãy chọn mạng trong biểu tượng Wi-Fi của máy "
              "tính để dán!");
}

TEST_F(OneClickTest, WiFiJoinThatEndsAfterALockCopiesNothing) {
    start();
    trigger(wifiItem());
    session->unlock().lockNow(std::nullopt);
    // Emptied after the lock, so anything found below was put there by the late answer.
    clipboard->content.reset();
    wifi.answer(false);
    EXPECT_EQ(clipboard->content, std::nullopt);
}

TEST_F(OneClickTest, ItemWithoutTargetSaysSo) {
    start();
    // The item gets a user name but no address and no connection fields, so a banner is the whole
    // outcome.
    trigger(save(VaultItemCategory::login, LoginDetails{"user", {}}, "pw"));
    EXPECT_EQ(session->notices().statusBannerMessage(), "Mục này chưa có địa chỉ URL hoặc thông số kết nối.");
}

TEST_F(OneClickTest, DatabaseWithAdminPageOpensItOnlyWhenABrowserWasAsked) {
    start();
    DatabaseDetails d;
    d.engine = DatabaseEngine::mysql;
    d.host = "db.example.com";
    d.port = 3306;
    VaultItemSummary s = save(VaultItemCategory::database, d, "pw");
    // executeResolvedLogin takes a secret that is already decrypted, so the test reads it straight
    // from the store instead of going through trigger().
    VaultItemSecret secret = storeOf(*session).decryptSecret(s.id);
    // The session hands out the service interface; the cast reaches the method that only the
    // coordinator class offers here.
    auto* coordinator = dynamic_cast<OneClickLoginCoordinator*>(session->oneClickLogin());
    ASSERT_NE(coordinator, nullptr);
    coordinator->executeResolvedLogin(s, secret, std::nullopt, /*incognito=*/true);
    // Without an admin page even a private window opens the terminal.
    EXPECT_EQ(terminal.opened.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

// The database shell against a real server on 127.0.0.1: the script runs in
// a stand-in terminal that feeds the client one query and keeps what it
// printed. The client finds the password in its own variable; afterwards no
// script is left and nothing the shell printed holds the password.
class RealDatabaseShellTest : public OneClickTest {
protected:
    // Each server's test has a password of its own: the tests run side by
    // side, and one's setup (a client given the password on its command
    // line) is not the other's leak.
    const std::string marker_ =
        std::string("S3cr3t") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Spaces, single quotes and a dollar sign are special to a shell or to SQL, so faulty quoting
    // would break the login. The marker in front is plain letters and digits and stays searchable
    // however the rest is quoted.
    const std::string dbPassword_ = marker_ + " 'db' $pw";

    void SetUp() override {
        // The PostgreSQL server runs as nobody and must pass through this folder to reach its
        // cluster; execute permission allows that without letting others list it.
        fs::permissions(services_.path(),
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        // Stands for "x-terminal-emulator -e"; marks the end of the shell it ran.
        writeExecutable(services_ / "terminal", "#!/bin/sh\n[ \"$1\" = -e ] && shift\n\"$@\" < '" +
                                                    (services_ / "input").string() + "' > '" +
                                                    (services_ / "output").string() + "' 2>&1\ntouch '" +
                                                    (services_ / "ended").string() + "'\n");
        // After this one query the client reads end of file and quits, so the shell ends without a
        // user.
        std::ofstream(services_ / "input") << "select 1 as one_click;\n";
        // Set here because runShell() calls start(), which picks the launcher.
        realTerminal = std::make_unique<CommandTerminalLauncher>(
            QString::fromStdString((services_ / "terminal").string()) + QStringLiteral(" -e"));
    }

    static void writeExecutable(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement. The text is then complete, and
        // no open writer remains that would make Linux refuse to run the file.
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_all);
    }

    // Starts the item's shell and waits until the stand-in terminal's shell
    // has ended.
    std::string runShell(DatabaseEngine engine, int port, const std::string& user,
                         const std::string& database) {
        start();
        DatabaseDetails d;
        d.engine = engine;
        d.host = "127.0.0.1";
        d.port = port;
        d.username = user;
        d.databaseName = database;
        trigger(save(VaultItemCategory::database, d, dbPassword_));
        // A launch that failed shows up here, before the long wait.
        EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return fs::exists(services_ / "ended"); }, 15000));
        return readWholeFile(services_ / "output");
    }

    // Searches for the marker rather than the whole password, so a copy whose quotes were escaped
    // or doubled is still found. Call it after runShell(), when the shell has ended.
    void expectNothingLeft(const std::string& output) {
        EXPECT_TRUE(scripts().empty());
        EXPECT_EQ(output.find(marker_), std::string::npos) << output;
        EXPECT_EQ(processesHolding(marker_), std::vector<std::string>{});
    }

    // Declared before server_, so it is destroyed after it: the server object goes first, then the
    // folder with its data.
    TempDir services_;
    ServiceProcess server_;
};

TEST_F(RealDatabaseShellTest, PostgreSQLShellConnectsAndRunsAQuery) {
    const fs::path bin = "/usr/lib/postgresql/15/bin";
    if (!fs::exists(bin / "postgres") || !fs::exists("/usr/bin/psql") || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "PostgreSQL 15 server or client is not installed";
    // initdb refuses root: the cluster is nobody's.
    const fs::path cluster = services_ / "pg";
    fs::create_directories(cluster);
    // initdb reads the administrator's password from this file, which keeps it off the command
    // line.
    std::ofstream(cluster / "pwfile") << dbPassword_ << "\n";
    // Must follow the writing of the password file, so that nobody owns that file as well as the
    // folder.
    ASSERT_EQ(runProgram(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"),
                                                   QString::fromStdString(cluster.string())})
                  .status,
              0);
    // The closing "--" ends setpriv's own options; the program to run and its arguments are
    // appended, for initdb and the server alike.
    const QStringList asNobody = {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")};
    // Connections over TCP need the password, so the query below succeeds only if the script
    // really delivers it.
    ProgramResult init = runProgram(
        QStringLiteral("setpriv"),
        asNobody +
            QStringList{QString::fromStdString((bin / "initdb").string()), QStringLiteral("-D"),
                        QString::fromStdString((cluster / "data").string()), QStringLiteral("-U"),
                        QStringLiteral("pelisk_admin"), QStringLiteral("--auth-host=scram-sha-256"),
                        QStringLiteral("--auth-local=trust"),
                        QStringLiteral("--pwfile=") + QString::fromStdString((cluster / "pwfile").string())},
        {}, 60000);
    ASSERT_EQ(init.status, 0) << init.output.toStdString();
    fs::remove(cluster / "pwfile");
    const int port = startOnFreePort(
        server_, QStringLiteral("setpriv"),
        [&](int p) {
            // -k puts the server's socket in the cluster folder, which nobody owns and can write
            // to.
            return asNobody + QStringList{QString::fromStdString((bin / "postgres").string()),
                                          QStringLiteral("-D"),
                                          QString::fromStdString((cluster / "data").string()),
                                          QStringLiteral("-p"),
                                          QString::number(p),
                                          QStringLiteral("-c"),
                                          QStringLiteral("listen_addresses=127.0.0.1"),
                                          QStringLiteral("-k"),
                                          QString::fromStdString(cluster.string())};
        },
        "ready to accept connections");
    ASSERT_NE(port, 0) << server_.log();

    // Both names come from initdb: the user from -U, and the database "postgres", which it creates
    // by default.
    const std::string output = runShell(DatabaseEngine::postgresql, port, "pelisk_admin", "postgres");
    EXPECT_NE(output.find("🔒 Pelisk 1-Click Database (POSTGRESQL) -> 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("one_click"), std::string::npos) << output;
    // The row count shows that the query returned a result; the column name alone could also
    // appear in an error message.
    EXPECT_NE(output.find("(1 row)"), std::string::npos) << output;
    expectNothingLeft(output);
}

TEST_F(RealDatabaseShellTest, MariaDBShellConnectsAndRunsAQuery) {
    if (!fs::exists("/usr/sbin/mariadbd") || !fs::exists("/usr/bin/mariadb-install-db") ||
        !fs::exists("/usr/bin/mysql"))
        GTEST_SKIP() << "MariaDB server or client is not installed";
    const fs::path data = services_ / "maria";
    // The server listens on this socket and the administrator's client below connects through it.
    const QString socket = QString::fromStdString((services_ / "maria.sock").string());
    ProgramResult install = runProgram(
        QStringLiteral("mariadb-install-db"),
        {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
         QStringLiteral("--auth-root-authentication-method=socket"), QStringLiteral("--skip-test-db"),
         QStringLiteral("--datadir=") + QString::fromStdString(data.string())},
        {}, 60000);
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    const int port = startOnFreePort(
        server_, QStringLiteral("/usr/sbin/mariadbd"),
        [&](int p) {
            return QStringList{
                QStringLiteral("--no-defaults"),
                QStringLiteral("--user=root"),
                QStringLiteral("--datadir=") + QString::fromStdString(data.string()),
                QStringLiteral("--socket=") + socket,
                QStringLiteral("--port=") + QString::number(p),
                QStringLiteral("--bind-address=127.0.0.1"),
                QStringLiteral("--pid-file=") + QString::fromStdString((services_ / "maria.pid").string()),
                QStringLiteral("--innodb-buffer-pool-size=16M"),
                QStringLiteral("--skip-name-resolve")};
        },
        "ready for connections");
    ASSERT_NE(port, 0) << server_.log();
    // Root logs in over the socket without a password, as chosen at installation. Single quotes
    // are doubled for the SQL string: 'db' becomes ''db''. This client has the password on its
    // command line, but it has exited before expectNothingLeft() looks at processes.
    ProgramResult grant = runProgram(
        QStringLiteral("mysql"),
        {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socket, QStringLiteral("-u"),
         QStringLiteral("root"), QStringLiteral("-e"),
         QStringLiteral(
             "CREATE DATABASE shop; CREATE USER 'alice'@'127.0.0.1' IDENTIFIED BY '%1'; GRANT ALL ON "
             "shop.* TO 'alice'@'127.0.0.1';")
             .arg(QString::fromStdString(dbPassword_).replace(QStringLiteral("'"), QStringLiteral("''")))});
    ASSERT_EQ(grant.status, 0) << grant.output.toStdString();

    const std::string output = runShell(DatabaseEngine::mariadb, port, "alice", "shop");
    EXPECT_NE(output.find("🔒 Pelisk 1-Click Database (MARIADB) -> 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << output;
    // With its input redirected the client runs in batch mode and prints no table frame: the
    // column name on one line, the value 1 on the next.
    EXPECT_NE(output.find("one_click\n1\n"), std::string::npos) << output;
    expectNothingLeft(output);
}

}  // namespace
}  // namespace pelisk::testing
