// The session's file operations, headless: attachments in and out, plaintext
// export, merge, backup, recovery with shares and key files. Each failure
// reaches the error alert and leaves no file, complete or partial, behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <random>

#include "interchange/VaultImporterExporter.hpp"
#include "session/SessionFixture.hpp"
#include "session/SessionSecrets.hpp"
#include "session/TransferService.hpp"
#include "store/PXVaultError.hpp"
#include "store/PrivateFiles.hpp"

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file in binary mode, so two results can be compared byte for byte. If the size
// cannot be read the result is an empty string, which means that a missing file and an empty one
// look the same to the caller.
std::string fileBytes(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    std::ifstream in(p, std::ios::binary);
    in.read(out.data(), static_cast<std::streamsize>(size));
    return out;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// regular file with st_mode 0100600 gives 0600. A failed stat gives 0, which a check for 0600
// cannot mistake for success.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in the folder, temporary files of the atomic writer included.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Peak resident memory of the process since the last reset, in bytes.
std::int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. The
        // kernel gives the value in kB: from "VmHWM:  2048 kB", substr(6) drops the label, stoll
        // skips the blanks and stops at the unit, and 2048 * 1024 gives 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// Starts the peak over from the current resident size (Linux 4.0 on).
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The digit sits in the stream's buffer until this flush, so a refused write shows in the
    // stream state only afterwards. A file that could not be opened also makes the function return
    // false.
    clear.flush();
    return static_cast<bool>(clear);
}

// Streams pseudo-random content into path without holding it in memory.
void writeLargeFile(const fs::path& path, std::int64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(29);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::int64_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        // The last block is cut to what is left: for 1.5 MiB the first pass writes 1048576 bytes
        // and the second 524288, so the file ends at exactly size.
        const auto n = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    for (;;) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        // read() fills the buffer unless the file ends, so unequal counts mean unequal lengths.
        // Comparing the counts first also keeps memcmp within the bytes that both reads delivered.
        if (x.gcount() != y.gcount()) return false;
        if (std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0) return false;
        // Both streams gave nothing, so they ended at the same place. After a short read the next
        // one delivers 0 bytes, which brings the loop here. Files that cannot be opened read as
        // empty too, so the caller first checks that the operation succeeded.
        if (x.gcount() == 0) return true;
    }
}

// Adds to the session fixture a way to run a callback-style operation to its end and a gate that
// blocks the worker. Tests of a lock that overtakes queued work need a fixed order: holdWorker(),
// start the operations, lock, release(), then pump until the completions arrive.
class SessionTransfersTest : public SessionTest {
protected:
    // Runs one operation to its end; the error it reported, or nullptr.
    template <class Start>
    std::exception_ptr run(Start start) {
        // The outer optional tells "not finished" from "finished without error", since a
        // successful operation calls back with a null pointer. A plain exception_ptr would leave
        // pumpUntil nothing to wait for.
        std::optional<std::exception_ptr> result;
        const bool started = start([&result](std::exception_ptr e) { result = e; });
        EXPECT_TRUE(started);
        if (!started) return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(nullptr);
    }

    // Holds the session's one worker until release(), so a test can lock the
    // vault while an operation waits its turn.
    void holdWorker() {
        // get_future() may be called once per promise, so a test can hold the worker a single
        // time. share() turns the future into a copyable one that the task can carry with it to
        // the worker.
        auto released = gate.get_future().share();
        ASSERT_TRUE(runStoreDerivationOf(
            *session, [released](PXVaultStore&) { released.wait(); }, [](std::exception_ptr) {}));
    }
    void release() {
        // set_value() throws on a second call. The flag lets a test release the worker itself and
        // TearDown() do it again without harm.
        if (!released_) gate.set_value();
        released_ = true;
    }
    // Also runs when an ASSERT ended the test before its own release(), so the waiting task is let
    // go before the fixture's members are destroyed.
    void TearDown() override { release(); }

    std::string alert() const { return session->notices().errorAlertMessage().value_or(""); }

    fs::path out() {
        // The operations' files go to a folder of their own, apart from the vault, so
        // namesIn(out()) shows stray or temporary files at once. create_directories accepts an
        // existing folder, so out() can be called repeatedly.
        const auto folder = dir.path() / "out";
        fs::create_directories(folder);
        return folder;
    }

    std::promise<void> gate;
    bool released_ = false;
};

// ---- attachments ----

TEST_F(SessionTransfersTest, HundredMebibyteAttachmentRoundTripsByteExactWithinTwiceItsSizeInMemory) {
    const auto ids = unlockedWith({makeSummary("Máy chủ")});
    constexpr std::int64_t size = std::int64_t{100} << 20;
    const auto source = out() / "disk.img";
    writeLargeFile(source, size);

    bool resetWorked = resetPeakResident();
    const std::int64_t before = peakResidentBytes();
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto record = [&progress](std::int64_t done, std::int64_t total) {
        progress.emplace_back(done, total);
    };
    ASSERT_EQ(
        run([&](auto done) { return session->transfers().addAttachment(ids[0], source, record, done); }),
        nullptr)
        << alert();
    ASSERT_EQ(summaryOf(ids[0])->attachments.size(), 1u);
    const auto meta = summaryOf(ids[0])->attachments[0];
    EXPECT_EQ(meta.byteSize, size);
    EXPECT_EQ(meta.fileName, "disk.img");
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã mã hóa tệp đính kèm \"disk.img\"");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
    // Pairs compare by the first value, then the second. With the total constant this means that
    // done does not fall; repeated reports such as (5, 10), (5, 10) are allowed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    progress.clear();
    const auto target = out() / "disk-copy.img";
    ASSERT_EQ(run([&](auto done) {
                  return session->transfers().saveAttachment(ids[0], meta.id, target, record, done);
              }),
              nullptr)
        << alert();
    // The peak is a high-water mark, so one reading here covers the add and the save. It is taken
    // before sameContent() so that the comparison's own buffers stay out of it.
    const std::int64_t peak = peakResidentBytes();
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(sameContent(source, target));
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã giải mã tệp ra \"disk-copy.img\"");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed blocks resident: no peak to compare.
    resetWorked = false;
#endif
    if (resetWorked) {
        // The limit is the growth over the level before the add: 2 * 104857600 = 209715200 bytes.
        // Had the reset failed, an older and higher peak could hide the growth, so the check is
        // skipped then.
        EXPECT_LE(peak - before, 2 * size) << "peak grew by " << ((peak - before) >> 20) << " MiB";
    }
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

TEST_F(SessionTransfersTest, AttachmentThatCannotBeReadOrIsOverTheCapAddsNothing) {
    const auto ids = unlockedWith({makeSummary("A")});
    const auto big = out() / "big.bin";
    {
        // Sparse: the cap is checked before anything is read.
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // One byte above the limit is the smallest size that must be refused, so the case tests
        // the boundary itself.
        ASSERT_EQ(::ftruncate(fd, TransferService::maxAttachmentBytes + 1), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        fs::path file;
        const char* alertPart;
    };
    const Case cases[] = {
        {"over the cap", big, "Tệp quá lớn để đính kèm (tối đa 256 MB)."},
        {"missing", out() / "none.pem", "Không thể truy cập tệp"},
        {"a folder", out(), "Không thể truy cập tệp"},
    };
    for (const auto& c : cases) {
        // Removes the alert of the previous case; otherwise a case that raises none could pass on
        // the old text.
        session->notices().closeErrorAlert();
        const auto error =
            run([&](auto done) { return session->transfers().addAttachment(ids[0], c.file, {}, done); });
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_NE(alert().find(c.alertPart), std::string::npos) << c.name << ": " << alert();
        EXPECT_TRUE(summaryOf(ids[0])->attachments.empty()) << c.name;
    }
    EXPECT_EQ(storeOf(*session).summary(ids[0]).revision, summaryOf(ids[0])->revision);
}

TEST_F(SessionTransfersTest, SavingAnAttachmentRefusesTheOpenVaultAndUnwritableTargets) {
    const auto ids = unlockedWith({makeSummary("A")});
    const auto meta =
        storeOf(*session).addAttachment(ids[0], "key.pem", "application/octet-stream", asBytes("KEY"));
    session->reloadSummaries();
    const auto hard = dir.path() / "vaults" / "hard.pxvault";
    // A hard link has its own path but the same inode as the vault. Comparing path text, even with
    // symlinks resolved, would not recognise it, so the refusal has to go by file identity.
    fs::create_hard_link(vaultFile, hard);
    const auto notAFolder = out() / "plain.txt";
    { std::ofstream(notAFolder) << "x"; }
    const std::string vaultBefore = fileBytes(vaultFile);
    struct Case {
        const char* name;
        fs::path target;
        const char* alertPart;
    };
    const Case cases[] = {
        {"the vault itself", vaultFile, "chính tệp kho đang mở"},
        {"a hard link to it", hard, "chính tệp kho đang mở"},
        {"read-only file system", "/proc/self/key.pem", "Không thể truy cập tệp"},
        {"folder is a file", notAFolder / "key.pem", "Không thể truy cập tệp"},
    };
    for (const auto& c : cases) {
        session->notices().closeErrorAlert();
        const auto error = run([&](auto done) {
            return session->transfers().saveAttachment(ids[0], meta.id, c.target, {}, done);
        });
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_NE(alert().find(c.alertPart), std::string::npos) << c.name << ": " << alert();
        EXPECT_EQ(fileBytes(vaultFile), vaultBefore) << c.name;
    }
    EXPECT_EQ(namesIn(out()), std::vector<std::string>{"plain.txt"});
}

TEST_F(SessionTransfersTest, AttachmentWorkQueuedBeforeALockWritesNothing) {
    const auto ids = unlockedWith({makeSummary("A")});
    const auto meta =
        storeOf(*session).addAttachment(ids[0], "key.pem", "application/octet-stream", asBytes("KEY"));
    session->reloadSummaries();
    const auto source = out() / "cert.pem";
    { std::ofstream(source) << "CERT"; }
    // The worker is blocked before either operation starts, so both are accepted while the vault
    // is open and are still waiting when lockNow() runs.
    holdWorker();
    std::vector<std::exception_ptr> errors;
    ASSERT_TRUE(session->transfers().saveAttachment(ids[0], meta.id, out() / "key.pem", {},
                                                    [&](std::exception_ptr e) { errors.push_back(e); }));
    ASSERT_TRUE(session->transfers().addAttachment(ids[0], source, {},
                                                   [&](std::exception_ptr e) { errors.push_back(e); }));
    // The lock must come before release(). The other way round the worker could finish the work
    // first and the result would depend on timing.
    session->unlock().lockNow("Đã khóa kho chủ động.");
    release();
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 2; }));
    for (const auto& e : errors) EXPECT_NE(e, nullptr);
    EXPECT_EQ(alert(), PXVaultError::vaultLocked().errorDescription());
    EXPECT_EQ(namesIn(out()), std::vector<std::string>{"cert.pem"});
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã khóa kho chủ động.")
        << "no toast over the lock's reason";
    // The list is empty while locked, so the vault is opened again to look. The one attachment is
    // the key.pem stored at the start.
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_EQ(summaryOf(ids[0])->attachments.size(), 1u) << "the queued add did not happen";
    session->unlock().lockNow(std::nullopt);
    EXPECT_FALSE(session->transfers().addAttachment(ids[0], source)) << "refused at once while locked";
    EXPECT_EQ(session->pendingFileOperations(), 0);
}

// ---- plaintext export ----

TEST_F(SessionTransfersTest, ApprovedExportWritesEveryActiveItemPrivately) {
    const auto ids = unlockedWith({makeSummary("A"), makeSummary("B"), makeSummary("C")});
    storeOf(*session).moveToTrash(ids[2]);
    session->reloadSummaries();
    // Without biometrics the password alone settles the approval; otherwise run() would wait for a
    // step-up that nobody answers here.
    touchID->biometricsAvailable = false;
    ASSERT_EQ(run([&](auto done) {
                  return session->transfers().approvePlaintextExport(kPassword, std::nullopt, done);
              }),
              nullptr);
    const auto target = out() / "Pelisk_Plaintext.json";
    ASSERT_EQ(run([&](auto done) {
                  // The epoch ties the export to the session state in which it was approved. An
                  // epoch that is one behind is refused as if the vault were locked, as the stale
                  // case of the export failure test shows.
                  return session->transfers().exportPlaintext(PlaintextExportFormat::json, target,
                                                              session->sessionEpoch(), done);
              }),
              nullptr)
        << alert();
    EXPECT_EQ(modeOf(target), 0600u);
    const std::string json = fileBytes(target);
    EXPECT_NE(json.find("pw-A"), std::string::npos);
    EXPECT_NE(json.find("pw-B"), std::string::npos);
    EXPECT_EQ(json.find("pw-C"), std::string::npos) << "trashed items stay out";
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Đã xuất 2 mục (hãy xóa tệp này ngay sau khi chuyển xong!)");

    const auto csv = out() / "Pelisk_Plaintext.csv";
    ASSERT_EQ(run([&](auto done) {
                  return session->transfers().exportPlaintext(PlaintextExportFormat::csv, csv,
                                                              session->sessionEpoch(), done);
              }),
              nullptr);
    // rfind from position 0 looks at the start of the file only, so the header has to be the very
    // first bytes, with nothing such as a byte order mark before it.
    EXPECT_EQ(fileBytes(csv).rfind("Title,URL,Username,Password,Notes,OTPAuth", 0), 0u);
}

TEST_F(SessionTransfersTest, ExportApprovalRefusalsGoToTheSheetNotTheAlert) {
    unlockedWith({makeSummary("A")});
    const auto emptyKey = out() / "empty.pxkey";
    { std::ofstream(emptyKey) << ""; }
    // Sparse: one byte over the cap costs no disk.
    const auto hugeKey = out() / "huge.pxkey";
    { std::ofstream(hugeKey) << "k"; }
    fs::resize_file(hugeKey, kKeyfileSizeLimit + 1);
    struct Case {
        const char* name;
        std::string password;
        std::optional<fs::path> keyfile;
        std::string message;
    };
    const Case cases[] = {
        {"wrong password", "sai", std::nullopt, SessionError::wrongExportPassword().errorDescription()},
        {"unreadable key file", kPassword, out() / "none.pxkey",
         SessionError::keyfileUnreadable("none.pxkey").errorDescription()},
        {"empty key file", kPassword, emptyKey,
         SessionError::keyfileUnreadable("empty.pxkey").errorDescription()},
        {"key file over the cap", kPassword, hugeKey,
         SessionError::keyfileTooLarge("huge.pxkey", static_cast<std::int64_t>(kKeyfileSizeLimit))
             .errorDescription()},
    };
    for (const auto& c : cases) {
        const auto error = run([&](auto done) {
            return session->transfers().approvePlaintextExport(c.password, c.keyfile, done);
        });
        EXPECT_EQ(textOf(error), c.message) << c.name;
        EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt) << c.name;
    }
    // With biometrics, the step-up has the last word.
    std::optional<std::exception_ptr> result;
    // run() cannot be used here, since it would pump until the completion, which itself waits for
    // the step-up's answer.
    ASSERT_TRUE(session->transfers().approvePlaintextExport(kPassword, std::nullopt,
                                                            [&](std::exception_ptr e) { result = e; }));
    // The step-up has been asked by now. That the result is still open shows that a correct
    // password alone does not complete the approval.
    ASSERT_TRUE(pumpUntil([&] { return !stepUp->reasons.empty(); }));
    EXPECT_FALSE(result.has_value());
    stepUp->answer(fakeError("Đã hủy xác thực."));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(textOf(*result), "Đã hủy xác thực.");
}

TEST_F(SessionTransfersTest, KeyFileVaultAsksForItsKeyFileBeforeExporting) {
    const auto key = out() / "vault.pxkey";
    { std::ofstream(key) << "bí-mật-của-tệp-khóa"; }
    // vaultFile is pointed elsewhere before the session is made, since makeSession() finds the
    // vault through the activeVaultPath setting written below.
    vaultFile = dir.path() / "vaults" / "Key.pxvault";
    fs::create_directories(vaultFile.parent_path());
    {
        const std::string bytes = fileBytes(key);
        PXVaultStore::createNewVault(
            vaultFile, kPassword, ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            std::nullopt, Argon2idParams::interactiveTest());
    }
    settings->setString(SettingsKeys::activeVaultPath, vaultFile.string());
    session = makeSession();
    ASSERT_EQ(unlock(kPassword, key), nullptr);
    touchID->biometricsAvailable = false;
    // The password is right, so the refusal has to name the missing key file and not a wrong
    // password. The same call with the key file's path then succeeds.
    EXPECT_EQ(textOf(run([&](auto done) {
                  return session->transfers().approvePlaintextExport(kPassword, std::nullopt, done);
              })),
              SessionError::exportKeyfileMissing().errorDescription());
    EXPECT_EQ(
        run([&](auto done) { return session->transfers().approvePlaintextExport(kPassword, key, done); }),
        nullptr);
}

TEST_F(SessionTransfersTest, ExportFailuresReachTheAlertAndLeaveNoFile) {
    unlockedWith({makeSummary("A")});
    const std::string vaultBefore = fileBytes(vaultFile);
    struct Case {
        const char* name;
        fs::path target;
        bool staleApproval;
        const char* alertPart;
    };
    const Case cases[] = {
        {"the open vault", vaultFile, false, "chính tệp kho đang mở"},
        {"read-only file system", "/proc/self/export.json", false, "Không thể truy cập tệp"},
        {"missing folder", out() / "gone" / "export.json", false, "Không thể truy cập tệp"},
        {"approval from before a lock", out() / "export.json", true, ""},
    };
    for (const auto& c : cases) {
        session->notices().closeErrorAlert();
        // If the session stands at epoch 2, the stale case sends 1, which looks like an approval
        // given before the last lock.
        const auto epoch = session->sessionEpoch() - (c.staleApproval ? 1 : 0);
        const auto error = run([&](auto done) {
            return session->transfers().exportPlaintext(PlaintextExportFormat::json, c.target, epoch, done);
        });
        ASSERT_NE(error, nullptr) << c.name;
        // The stale row leaves alertPart empty because its text is built from PXVaultError; an
        // empty fragment would match whatever the alert says.
        const std::string expected =
            c.staleApproval ? PXVaultError::vaultLocked().errorDescription() : std::string(c.alertPart);
        EXPECT_NE(alert().find(expected), std::string::npos) << c.name << ": " << alert();
    }
    EXPECT_EQ(fileBytes(vaultFile), vaultBefore);
    EXPECT_TRUE(namesIn(out()).empty()) << "no export and no temporary file";

    // Locked while the export waited for the worker: nothing is written.
    session->notices().closeErrorAlert();
    // The epoch is correct when this export is accepted, so the refusal has to come from a check
    // made after the wait for the worker.
    holdWorker();
    std::optional<std::exception_ptr> result;
    ASSERT_TRUE(session->transfers().exportPlaintext(PlaintextExportFormat::csv, out() / "late.csv",
                                                     session->sessionEpoch(),
                                                     [&](std::exception_ptr e) { result = e; }));
    session->unlock().lockNow(std::nullopt);
    release();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(alert(), PXVaultError::vaultLocked().errorDescription());
    EXPECT_TRUE(namesIn(out()).empty());
}

// ---- merge and backup ----

TEST_F(SessionTransfersTest, BackupIsAByteCopyAndMergingItBackAfterAnEditCountsOne) {
    const auto ids = unlockedWith({makeSummary("Wi-Fi"), makeSummary("B")});
    const auto copy = out() / "Pelisk_EncryptedBackup.pxvault";
    { std::ofstream(copy) << "old"; }
    ASSERT_EQ(run([&](auto done) { return session->transfers().backupVault(copy, done); }), nullptr)
        << alert();
    EXPECT_EQ(fileBytes(copy), fileBytes(vaultFile));
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã lưu bản sao mã hóa AES-256-GCM an toàn!");
    {
        // A second store edits the copy apart from the session. It goes out of scope before the
        // merge reads the file.
        PXVaultStore other(copy);
        other.unlock(kPassword, std::nullopt);
        auto item = other.loadFullItem(ids[0]);
        item.summary.title = "Wi-Fi tầng 2";
        other.saveItem(item.summary, item.secret);
    }
    ASSERT_EQ(run([&](auto done) { return session->transfers().mergeFromCopy(copy, done); }), nullptr)
        << alert();
    EXPECT_EQ(session->notices().statusBannerMessage(), "Đã đồng bộ gộp 1 thay đổi thành công!");
    EXPECT_EQ(summaryOf(ids[0])->title, "Wi-Fi tầng 2") << "the list was reloaded";
}

TEST_F(SessionTransfersTest, BackupAndMergeFailuresReachTheAlert) {
    unlockedWith({makeSummary("A")});
    const std::string vaultBefore = fileBytes(vaultFile);
    const auto link = dir.path() / "link.pxvault";
    fs::create_symlink(vaultFile, link);
    const auto stranger = out() / "stranger.pxvault";
    writeVault(stranger, {makeSummary("Lạ")});
    const auto strangerBytes = fileBytes(stranger);
    struct Case {
        const char* name;
        bool merge;
        fs::path file;
        const char* alertPart;
    };
    const Case cases[] = {
        {"backup onto the vault", false, vaultFile, "chính tệp kho đang mở"},
        {"backup onto a link to it", false, link, "chính tệp kho đang mở"},
        {"backup to a read-only file system", false, "/proc/self/backup.pxvault", "Không thể truy cập tệp"},
        {"merge of another vault", true, stranger, ""},
        {"merge of a missing file", true, out() / "none.pxvault", ""},
    };
    for (const auto& c : cases) {
        session->notices().closeErrorAlert();
        const auto error = run([&](auto done) {
            return c.merge ? session->transfers().mergeFromCopy(c.file, done)
                           : session->transfers().backupVault(c.file, done);
        });
        ASSERT_NE(error, nullptr) << c.name;
        // Rows with an empty fragment need some alert but not a certain text: find("") matches
        // even an empty string, so this separate check carries them.
        EXPECT_FALSE(alert().empty()) << c.name;
        EXPECT_NE(alert().find(c.alertPart), std::string::npos) << c.name << ": " << alert();
        EXPECT_EQ(alert(), textOf(error)) << c.name;
    }
    EXPECT_EQ(fileBytes(vaultFile), vaultBefore);
    // The link is still a link. A backup that wrote a temporary file and renamed it over this path
    // would have put a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileBytes(stranger), strangerBytes);
    EXPECT_EQ(namesIn(out()), std::vector<std::string>{"stranger.pxvault"});
    EXPECT_EQ(session->summaries().size(), 1u);

    // Locked while waiting: no backup, no merge, and the alert says so.
    session->notices().closeErrorAlert();
    holdWorker();
    int finished = 0;
    ASSERT_TRUE(
        session->transfers().backupVault(out() / "late.pxvault", [&](std::exception_ptr) { ++finished; }));
    ASSERT_TRUE(session->transfers().mergeFromCopy(stranger, [&](std::exception_ptr) { ++finished; }));
    session->unlock().lockNow(std::nullopt);
    release();
    ASSERT_TRUE(pumpUntil([&] { return finished == 2; }));
    EXPECT_EQ(alert(), PXVaultError::vaultLocked().errorDescription());
    EXPECT_EQ(namesIn(out()), std::vector<std::string>{"stranger.pxvault"});
}

// ---- recovery and key files ----

class SessionRecoveryTest : public SessionTransfersTest {
protected:
    // The vault is opened to make three shares, of which two are enough, and locked again, so each
    // test starts from a locked session with codes[0] to codes[2] ready.
    void SetUp() override {
        SessionTransfersTest::SetUp();
        startWithVault({makeSummary("Ví lạnh")});
        ASSERT_EQ(unlock(kPassword), nullptr);
        for (const auto& share : storeOf(*session).generateEmergencyRecoveryShares(2, 3))
            codes.push_back(share.encodedString());
        session->unlock().lockNow(std::nullopt);
    }
    std::exception_ptr recover(std::vector<std::string> shareCodes, const std::string& password) {
        return run([&](auto done) {
            return session->unlock().recoverWithShares(std::move(shareCodes), password, std::nullopt, done);
        });
    }
    std::vector<std::string> codes;
};

TEST_F(SessionRecoveryTest, TwoCodesSetANewPasswordAndUnlock) {
    // The codes are neither the first two nor in order, so recovery must not depend on which two
    // are given or on their sequence.
    ASSERT_EQ(recover({codes[2], codes[0]}, "mật-khẩu-mới-1"), nullptr) << alert();
    EXPECT_TRUE(session->unlock().isUnlocked());
    EXPECT_EQ(session->notices().statusBannerMessage(),
              "Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!");
    session->unlock().lockNow(std::nullopt);
    EXPECT_NE(unlock(kPassword), nullptr) << "the old password no longer opens it";
    EXPECT_EQ(unlock("mật-khẩu-mới-1"), nullptr);
}

TEST_F(SessionRecoveryTest, FailuresReachTheAlertAndLeaveTheFileAndStoreUntouched) {
    const std::string before = fileBytes(vaultFile);
    std::string broken = codes[0];
    // Changes the last character to one that surely differs: "7" becomes "0" and "0" becomes "1".
    // Writing a fixed '0' would leave a code that already ends in 0 unbroken.
    broken.back() = broken.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::vector<std::string> codes;
    };
    // The same sheet twice gives two entries but one distinct share, which is below the threshold
    // of two, so counting the entries is not enough.
    const Case cases[] = {
        {"same sheet twice", {codes[1], codes[1]}},
        {"broken check value", {broken, codes[1]}},
        {"not a code", {"   ", codes[1]}},
        {"one code only", {codes[1]}},
    };
    for (const auto& c : cases) {
        const auto error = recover(c.codes, "mật-khẩu-mới-1");
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(alert(), textOf(error)) << c.name;
        EXPECT_FALSE(session->unlock().isUnlocked()) << c.name;
        // The session and its store are asked separately, because the store could hold a rebuilt
        // key while the session still says that it is locked.
        EXPECT_FALSE(storeOf(*session).isUnlocked()) << c.name << ": no key left in the store";
        EXPECT_EQ(fileBytes(vaultFile), before) << c.name;
    }
    // A new attempt starts with a clear alert.
    ASSERT_EQ(recover({codes[0], codes[1]}, "mật-khẩu-mới-1"), nullptr);
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

TEST_F(SessionRecoveryTest, RecoveryWhileAnUnlockRunsIsRefused) {
    int completions = 0;
    ASSERT_TRUE(session->unlock().unlockWithPassword(kPassword, std::nullopt,
                                                     [&](std::exception_ptr) { ++completions; }));
    // The refusal is reported by the return value alone; the shared counter would reach 2 if the
    // refused call also called back.
    EXPECT_FALSE(session->unlock().recoverWithShares({codes[0], codes[1]}, "mật-khẩu-mới-1", std::nullopt,
                                                     [&](std::exception_ptr) { ++completions; }));
    ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
}

TEST_F(SessionTransfersTest, GeneratedKeyFilesAreNewPrivateBytesAndNeverTheOpenVault) {
    startWithVault({makeSummary("A")});
    const auto key = out() / "Pelisk_Hardware.pxkey";
    ASSERT_EQ(run([&](auto done) { return session->transfers().generateKeyfile(key, done); }), nullptr)
        << alert();
    const std::string first = fileBytes(key);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(modeOf(key), 0600u);
    // The second run targets the same path, so an existing key file is replaced, and the differing
    // bytes show that the content is drawn anew.
    ASSERT_EQ(run([&](auto done) { return session->transfers().generateKeyfile(key, done); }), nullptr);
    EXPECT_NE(fileBytes(key), first);

    const std::string vaultBefore = fileBytes(vaultFile);
    for (const auto& target : {vaultFile, out() / "missing" / "x.pxkey"}) {
        session->notices().closeErrorAlert();
        ASSERT_NE(run([&](auto done) { return session->transfers().generateKeyfile(target, done); }), nullptr)
            << target;
        EXPECT_FALSE(alert().empty()) << target;
    }
    EXPECT_NE(alert().find("Không thể truy cập tệp"), std::string::npos);
    EXPECT_EQ(fileBytes(vaultFile), vaultBefore);
    EXPECT_EQ(namesIn(out()), std::vector<std::string>{"Pelisk_Hardware.pxkey"});
}

// A failed item write reaches the alert when the worker's result comes back;
// an operation run through attempt() reaches it at once.
TEST_F(SessionTransfersTest, FailedItemOperationsReachTheAlert) {
    const auto ids = unlockedWith({makeSummary("A")});
    // Locking the store directly leaves the session thinking that it is open, so the write gets
    // past the session and the error comes from the store.
    storeOf(*session).lockVault();  // the store refuses from here on
    session->items().restoreFromTrash(ids[0]);
    settle();
    EXPECT_EQ(alert(), PXVaultError::vaultLocked().errorDescription());
    session->notices().closeErrorAlert();
    // attempt() turns a throw into the alert and a false result; the exception does not leave it.
    EXPECT_FALSE(session->notices().attempt([] { throw PXVaultError::vaultLocked(); }));
    EXPECT_EQ(alert(), PXVaultError::vaultLocked().errorDescription());
    session->notices().closeErrorAlert();
    EXPECT_TRUE(session->notices().attempt([] {}));
    EXPECT_EQ(session->notices().errorAlertMessage(), std::nullopt);
}

}  // namespace
}  // namespace pelisk::testing
