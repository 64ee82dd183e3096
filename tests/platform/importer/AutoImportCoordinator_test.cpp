// The coordinator and its radar against real folders under a private HOME,
// importing into a real vault through the session.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <thread>

#include "ImporterFixture.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;
using Case = AutoImportCoordinator::RadarState::Case;

ExternalCredentialSource browser(const std::string& name) {
    ExternalCredentialSource s;
    s.id = "chromium";
    s.name = name;
    s.kind = ExternalCredentialSource::Kind::chromiumBrowser;
    s.internalPasswordURL = "chrome://password-manager/settings";
    s.command = {"/bin/true"};
    return s;
}

void setModifiedSecondsAgo(const fs::path& p, int seconds) {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    struct timeval times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

TEST_F(ImporterTest, CopiedChromeExportIsImportedAndShredded) {
    auto& c = makeCoordinator();
    EXPECT_EQ(c.state().kind, Case::idle);
    EXPECT_FALSE(c.isRadarArmed());
    c.startAutomatedBridge(browser("Chromium"));
    ASSERT_EQ(c.state().kind, Case::listening);
    EXPECT_EQ(c.state().sourceName, "Chromium");
    EXPECT_EQ(launched, (std::vector<std::string>{"chromium"}));

    const fs::path source = dir.path() / "Chrome Passwords.csv";
    writeText(source, chromeExport());
    const fs::path target = downloads / "Chrome Passwords.csv";
    ASSERT_EQ(QProcess::execute(
                  "cp", {QString::fromStdString(source.string()), QString::fromStdString(target.string())}),
              0);
    // How soon it arrives is bench_auto_import's to measure, not a loaded test run's.
    ASSERT_TRUE(spinUntilDone());

    ASSERT_EQ(c.state().kind, Case::completed) << c.state().message;
    EXPECT_EQ(c.state().report.insertedNewCount, 3);
    EXPECT_TRUE(c.state().report.sourceFileShredded);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(session->summaries().size(), 3u);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã tự động nhập 3 mới, cập nhật 0 mục!");
    EXPECT_EQ(broughtToFront, 1);
    EXPECT_FALSE(c.isRadarArmed());
    EXPECT_FALSE(c.isImportingNow());
}

TEST_F(ImporterTest, OnlyANewCompleteFreshDirectExportIsTaken) {
    const std::string good = chromeExport();
    writeText(downloads / "Existing.csv", good);
    writeText(downloads / "sub" / "Nested.csv", good);
    auto& c = makeCoordinator();
    c.armLiveFileRadar("Chromium", "hint");
    const int armedDescriptors = openInotifyDescriptors();
    EXPECT_GE(armedDescriptors, 1);

    writeText(downloads / "Existing.csv", good + "later.example,https://later.example/,x,y,\n");
    writeText(downloads / "tiny.csv", std::string(20, 'a'));
    writeText(downloads / "sub" / "Nested.csv", good);
    writeText(downloads / ".hidden.csv", good);
    writeText(downloads / "notes.txt", good);
    const fs::path old = dir.path() / "elsewhere" / "Old.csv";
    writeText(old, good);
    setModifiedSecondsAgo(old, 10);
    fs::rename(old, downloads / "Old.csv");
    // Several polls pass; none of these may be taken.
    EXPECT_FALSE(spinUntil([&] { return c.state().kind != Case::listening; }, 700));

    writeText(dir.path() / "home" / "Desktop" / "X.CSV", good);
    ASSERT_TRUE(spinUntilDone());
    ASSERT_EQ(c.state().kind, Case::completed) << c.state().message;
    EXPECT_EQ(c.state().report.insertedNewCount, 3);
    EXPECT_FALSE(fs::exists(dir.path() / "home" / "Desktop" / "X.CSV"));
    for (const char* kept :
         {"Existing.csv", "tiny.csv", "sub/Nested.csv", ".hidden.csv", "notes.txt", "Old.csv"}) {
        EXPECT_TRUE(fs::exists(downloads / kept)) << kept;
    }
    EXPECT_EQ(openInotifyDescriptors(), armedDescriptors - 1);
}

TEST_F(ImporterTest, AWriterThatPausesMidFileIsImportedWhole) {
    auto& c = makeCoordinator();
    c.armLiveFileRadar("Chromium", "hint");
    std::thread writer([path = downloads / "slow.csv"] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        std::string first = "name,url,username,password,note\n";
        std::string second;
        for (int i = 0; i < 10; ++i) {
            (i < 5 ? first : second) += "site" + std::to_string(i) + ".example,https://site" +
                                        std::to_string(i) + ".example/,user" + std::to_string(i) + ",pw-" +
                                        std::to_string(i) + ",\n";
        }
        (void)!::write(fd, first.data(), first.size());
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the writer's own pause
        (void)!::write(fd, second.data(), second.size());
        ::close(fd);
    });
    const bool done = spinUntilDone();
    writer.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(c.state().kind, Case::completed) << c.state().message;
    EXPECT_EQ(c.state().report.insertedNewCount, 10);
}

TEST_F(ImporterTest, ALargeExportIsJudgedByItsFirstRowsAndImportedWhole) {
    std::string longNote = "\"";
    while (longNote.size() < 70 * 1024) longNote += "a line of a long note, \"\"quoted\"\"\n";
    longNote += "\"";
    const std::string longLine(70 * 1024, 'x');
    const struct {
        const char* name;
        std::string firstNote;
    } cases[] = {
        {"short rows", "a note"},
        // A first record that runs past where the first records are cut: with
        // line breaks inside its quotes, or as one line.
        {"a first note longer than the records read first", longNote},
        {"a first record longer than the records read first", longLine},
    };
    int run = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string csv = "name,url,username,password,note\n";
        ++run;  // other sites each time, so every row is new
        for (int i = 0; i < 1500; ++i) {
            const std::string site = std::to_string(run) + "-" + std::to_string(i);
            csv += "site" + site + ".example,https://site" + site + ".example/login,user" +
                   std::to_string(i) + "@mail.example,pw-" + std::to_string(i) + "-long-enough-password," +
                   (i == 0 ? k.firstNote : std::string("a note")) + "\n";
        }
        ASSERT_GT(csv.size(), 128u * 1024u);
        auto& c = makeCoordinator();
        c.armLiveFileRadar("Chromium", "hint");
        writeText(downloads / (std::string(k.name) + ".csv"), csv);
        ASSERT_TRUE(spinUntilDone(30000));
        ASSERT_EQ(c.state().kind, Case::completed) << c.state().message;
        EXPECT_EQ(c.state().report.insertedNewCount, 1500);
    }
}

TEST_F(ImporterTest, StoppingTheRadarKeepsTheFileAndClosesTheWatch) {
    const int before = openInotifyDescriptors();
    auto& c = makeCoordinator();
    c.armLiveFileRadar("Chromium", "hint");
    c.armLiveFileRadar("Chromium", "hint");  // re-arming leaves one watch
    EXPECT_EQ(openInotifyDescriptors(), before + 1);
    writeText(downloads / "Passwords.csv", chromeExport());
    c.stopRadar();
    EXPECT_EQ(openInotifyDescriptors(), before);
    EXPECT_EQ(c.radarDescriptor(), -1);
    EXPECT_FALSE(spinUntil([&] { return c.state().kind != Case::listening; }, 500));
    EXPECT_TRUE(fs::exists(downloads / "Passwords.csv"));
    EXPECT_TRUE(session->summaries().empty());
}

TEST_F(ImporterTest, LockingTheVaultStopsTheRadar) {
    auto& c = makeCoordinator();
    c.armLiveFileRadar("Chromium", "hint");
    session->unlock().lockNow(std::nullopt);
    EXPECT_FALSE(c.isRadarArmed());
    EXPECT_EQ(c.state().kind, Case::idle);
    writeText(downloads / "Passwords.csv", chromeExport());
    EXPECT_FALSE(spinUntil([&] { return c.state().kind != Case::idle; }, 500));
    EXPECT_TRUE(fs::exists(downloads / "Passwords.csv"));
}

// A file the radar had found and was still checking when the vault locked:
// neither imported nor shredded, then or after the next unlock, until the
// radar is armed again.
TEST_F(ImporterTest, AFileFoundJustBeforeTheLockWaitsForTheRadarToBeArmedAgain) {
    auto& c = makeCoordinator();
    c.armLiveFileRadar("Chromium", "hint");
    writeText(downloads / "Passwords.csv", chromeExport());
    session->unlock().lockNow(std::nullopt);
    EXPECT_FALSE(c.isRadarArmed());
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_FALSE(spinUntil([&] { return c.state().kind != Case::idle; }, 1000));
    EXPECT_FALSE(c.isRadarArmed()) << "the unlock did not ask again";
    EXPECT_EQ(readText(downloads / "Passwords.csv"), chromeExport());
    EXPECT_TRUE(session->summaries().empty());
}

TEST_F(ImporterTest, PickedFilesWithoutShredOrThatAreNoExport) {
    auto& c = makeCoordinator();
    const fs::path kept = dir.path() / "picked.csv";
    writeText(kept, chromeExport());
    c.ingestFileDirectly(kept, false);
    EXPECT_EQ(c.state().kind, Case::processing);
    EXPECT_EQ(c.state().fileName, "picked.csv");
    ASSERT_TRUE(spinUntilDone());
    ASSERT_EQ(c.state().kind, Case::completed);
    EXPECT_FALSE(c.state().report.sourceFileShredded);
    EXPECT_EQ(readText(kept), chromeExport());

    c.resetToIdle();
    const fs::path junk = dir.path() / "junk.json";
    writeText(junk, "{\"not\": \"an export\"}");
    c.ingestFileDirectly(junk, true);
    ASSERT_TRUE(spinUntilDone());
    ASSERT_EQ(c.state().kind, Case::failed);
    EXPECT_FALSE(c.state().message.empty());
    EXPECT_TRUE(fs::exists(junk));

    c.resetToIdle();
    c.ingestFileDirectly(dir.path() / "missing.csv", true);
    ASSERT_TRUE(spinUntilDone());
    ASSERT_EQ(c.state().kind, Case::failed);
    EXPECT_EQ(c.state().message, "Không đọc được tệp missing.csv.");
    EXPECT_EQ(session->summaries().size(), 3u);
}

TEST_F(ImporterTest, AnExportThatDoesNotReadCleanlyImportsNothingAndIsKept) {
    // The Chrome export broken as users met it: a stray quote, NUL bytes, an open quote, a long row.
    const std::string good = chromeExport();
    const std::size_t row3 = good.find("mail.example.net");
    struct BrokenFile {
        std::string text;
        std::string message;
    };
    const std::vector<BrokenFile> cases = {
        {good.substr(0, row3) + "mail.\"example.net" + good.substr(row3 + 16),
         "Tệp CSV bị hỏng: có dấu ngoặc kép lạc giữa ô ở dòng 4. Chưa nhập mục nào và tệp được giữ nguyên."},
        {good.substr(0, row3) + std::string(4, '\0') + good.substr(row3),
         "Tệp CSV bị hỏng: dòng 4 chứa ký tự NUL. Chưa nhập mục nào và tệp được giữ nguyên."},
        {good.substr(0, row3) + "\"" + good.substr(row3),
         "Tệp CSV bị hỏng: dấu ngoặc kép mở ở dòng 4 không bao giờ được đóng. Chưa nhập mục nào và tệp được "
         "giữ "
         "nguyên."},
        {good + "extra.example,https://extra.example/,dave,pw,,surplus\n",
         "Tệp CSV bị hỏng: dòng 5 có số ô khác với dòng tiêu đề. Chưa nhập mục nào và tệp được giữ nguyên."},
    };
    auto& c = makeCoordinator();
    int n = 0;
    for (const BrokenFile& k : cases) {
        SCOPED_TRACE(k.message);
        // Picked by hand with shredding ticked: refused with its line, kept whole.
        const fs::path picked = dir.path() / ("picked-" + std::to_string(++n) + ".csv");
        writeText(picked, k.text);
        c.ingestFileDirectly(picked, true);
        ASSERT_TRUE(spinUntilDone());
        EXPECT_EQ(c.state(), AutoImportCoordinator::RadarState::failed(k.message));
        EXPECT_EQ(readText(picked), k.text);
        EXPECT_TRUE(session->summaries().empty());
        c.resetToIdle();
    }
    // Found by the radar once its writer closed it: the same message, the
    // watch over, the file kept whole.
    n = 0;
    for (const BrokenFile& k : cases) {
        SCOPED_TRACE(k.message);
        c.armLiveFileRadar("Chromium", "hint");
        const fs::path found = downloads / ("Passwords " + std::to_string(++n) + ".csv");
        writeText(found, k.text);
        ASSERT_TRUE(spinUntilDone());
        EXPECT_EQ(c.state(), AutoImportCoordinator::RadarState::failed(k.message));
        EXPECT_FALSE(c.isRadarArmed());
        EXPECT_EQ(readText(found), k.text);
        EXPECT_TRUE(session->summaries().empty());
    }
    // A broken CSV that is no export at all is not the user's export: the
    // radar goes on listening and takes the export that follows.
    c.armLiveFileRadar("Chromium", "hint");
    const std::string notAnExport = "date,amount,memo\n2026-01-02,12.50,\"coffee\n";
    writeText(downloads / "statement.csv", notAnExport);
    writeText(dir.path() / "home" / "Desktop" / "Passwords.csv", good);
    ASSERT_TRUE(spinUntilDone());
    ASSERT_EQ(c.state().kind, Case::completed) << c.state().message;
    EXPECT_EQ(c.state().report.insertedNewCount, 3);
    EXPECT_FALSE(fs::exists(dir.path() / "home" / "Desktop" / "Passwords.csv"));
    EXPECT_EQ(readText(downloads / "statement.csv"), notAnExport);
}

// A large candidate is read and checked off the GUI thread: the check here
// holds until a GUI-thread timer has fired a few times, which it never could
// if the read blocked the event loop.
TEST_F(ImporterTest, TheEventLoopKeepsTurningWhileTheRadarReadsALargeFile) {
    const fs::path folder = dir.path() / "radar";
    fs::create_directories(folder);
    ExportRadar radar;
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    std::atomic<bool> checkedOnTheGuiThread{false};
    const auto gui = std::this_thread::get_id();
    radar.setExportCheck([&](ByteView) {
        checkedOnTheGuiThread = std::this_thread::get_id() == gui;
        // Bounded only so that a blocked loop fails instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ticks.load() < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ticks.load() >= 3;
    });
    std::optional<std::size_t> found;
    radar.setOnFound([&](ExportRadar::Found f) {
        found = f.content.size();
        secureWipe(f.content);
    });
    radar.arm({folder});
    const std::size_t size = 48u << 20;
    writeText(folder / "Passwords.csv", std::string(size, 'x'));
    timer.start(1);
    ASSERT_TRUE(spinUntil([&] { return found.has_value(); }, 120000));
    EXPECT_FALSE(checkedOnTheGuiThread.load());
    EXPECT_EQ(*found, size);
    EXPECT_FALSE(radar.isArmed());
}

// A read still under way when the radar stops is dropped, and re-arming
// does not take it over.
TEST_F(ImporterTest, AReadUnderWayWhenTheRadarStopsIsDropped) {
    const fs::path folder = dir.path() / "radar";
    fs::create_directories(folder);
    ExportRadar radar;
    std::atomic<bool> release{false}, checking{false};
    radar.setExportCheck([&](ByteView) {
        checking = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    int found = 0;
    radar.setOnFound([&](ExportRadar::Found f) {
        ++found;
        secureWipe(f.content);
    });
    radar.arm({folder});
    writeText(folder / "Passwords.csv", chromeExport());
    ASSERT_TRUE(spinUntil([&] { return checking.load(); }, 10000));
    radar.stop();
    radar.arm({folder});  // the file is there now: ignored by this arming
    release = true;
    // The read ends and hands its result to the GUI thread, which takes it now.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(radar.isArmed());
}

TEST_F(ImporterTest, AnImportWhoseSessionIsGoneFailsAndLeavesTheFile) {
    auto& c = makeCoordinator();
    session.reset();
    const fs::path file = dir.path() / "picked.csv";
    writeText(file, chromeExport());
    c.ingestFileDirectly(file, true);
    EXPECT_EQ(c.state(), AutoImportCoordinator::RadarState::failed("Phiên làm việc của Kho đã đóng."));
    EXPECT_TRUE(fs::exists(file));
}

// The hint names the steps the browser's password page really has, typed to
// the page or pasted by the user.
TEST_F(ImporterTest, TheListeningHintNamesTheBrowsersOwnExportSteps) {
    ExternalCredentialSource firefox = browser("Firefox");
    firefox.kind = ExternalCredentialSource::Kind::firefoxBrowser;
    firefox.internalPasswordURL = "about:logins";
    const struct {
        ExternalCredentialSource source;
        bool keys;
        std::vector<std::string> says;
    } cases[] = {
        {browser("Chromium"), true, {"\"Xuất mật khẩu\"", "\"Tải tệp xuống\"", "Tải về"}},
        {browser("Chromium"), false, {"`chrome://password-manager/settings`", "\"Tải tệp xuống\""}},
        {firefox, true, {"about:logins", "⋯", "\"Xuất mật khẩu…\""}},
        {firefox, false, {"`about:logins`", "⋯", "\"Xuất mật khẩu…\""}},
    };
    for (const auto& c : cases) {
        const std::string hint = AutoImportCoordinator::hintFor(c.source, c.keys);
        SCOPED_TRACE(hint);
        for (const std::string& part : c.says) EXPECT_NE(hint.find(part), std::string::npos) << part;
        // No button the page does not have.
        EXPECT_EQ(hint.find("Tải tệp xuống / Xuất mật khẩu"), std::string::npos);
    }
}

TEST_F(ImporterTest, BrowserWithoutKeysGetsItsAddressOnTheClipboardTwice) {
    launchPid = 4242;
    auto& c = makeCoordinator();
    ASSERT_FALSE(c.canSendKeys());  // offscreen: nothing is ever typed
    c.startAutomatedBridge(browser("Chromium"));
    EXPECT_EQ(clipboard->content, "chrome://password-manager/settings");
    EXPECT_NE(c.state().hint.find("`chrome://password-manager/settings`"), std::string::npos);
    EXPECT_NE(c.state().hint.find("Ctrl+T → Ctrl+V → Enter"), std::string::npos);
    clipboard->content.reset();
    ASSERT_TRUE(spinUntil([&] { return clipboard->content.has_value(); }, 10000));
    EXPECT_EQ(clipboard->content, "chrome://password-manager/settings");
    EXPECT_EQ(c.state().kind, Case::listening);

    // A source closed before its wait ends is never driven.
    clipboard->content.reset();
    c.startAutomatedBridge(browser("Chromium"));
    clipboard->content.reset();
    coordinator.reset();
    EXPECT_FALSE(spinUntil([&] { return clipboard->content.has_value(); }, 300));
}

}  // namespace
}  // namespace pelisk::testing
