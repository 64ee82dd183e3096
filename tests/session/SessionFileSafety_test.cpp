// The session over a vault file that goes away, is not a vault, needs more
// memory than there is, is replaced under the open vault or changed by a
// second program: only a wrong password counts, and the user is told.
#include <sqlite3.h>

#include <QTimer>
#include <algorithm>
#include <fstream>

#include "session/SessionFixture.hpp"
#include "session/TransferService.hpp"
#include "session/VaultFileSafety.hpp"
#include "store/SqliteDatabase.hpp"

using namespace std::chrono_literals;

namespace pelisk::testing {
namespace {

void enrolTouchID(VaultSessionController& session, FakeTouchID& touchID) {
    bool finished = false;
    session.unlock().enableTouchIDForCurrentVault([&](std::exception_ptr e) {
        EXPECT_EQ(e, nullptr);
        finished = true;
    });
    touchID.answerEnrol();
    EXPECT_TRUE(finished);
}

class UnlockFailures;

struct NotAnAttempt {
    const char* name;
    void (UnlockFailures::*arrange)();
    PXVaultError::Case expected;
};

class UnlockFailures : public SessionTest, public ::testing::WithParamInterface<NotAnAttempt> {
public:
    void removeFile() { std::filesystem::remove(vaultFile); }
    void putTextInItsPlace() {
        std::filesystem::remove(vaultFile);
        std::ofstream(vaultFile) << "just some text, not a database";
    }
    // The session started again on a machine with 1 MiB to spare.
    void limitMemory() {
        session.reset();
        VaultSessionServices services = makeServices();
        services.availableMemory = [] { return std::optional<std::uint64_t>(1u << 20); };
        session = std::make_unique<VaultSessionController>(std::move(services));
    }
};

// Three failures in a row of the given kind: no count, no lockout, the
// fingerprint envelope kept (purge on), and the cause in the message.
TEST_P(UnlockFailures, DoNotCountAsWrongPasswords) {
    startWithVault({makeSummary("A")});
    ASSERT_EQ(unlock(kPassword), nullptr);
    enrolTouchID(*session, *touchID);
    session->unlock().lockNow(std::nullopt);
    session->preferences().setPurgeTouchIDAfter3Failures(true);
    (this->*GetParam().arrange)();
    for (int i = 0; i < 3; ++i) {
        const auto error = unlock(kPassword);
        ASSERT_NE(error, nullptr);
        try {
            std::rethrow_exception(error);
        } catch (const PXVaultError& e) {
            EXPECT_EQ(e.kind(), GetParam().expected) << e.errorDescription();
        }
    }
    EXPECT_EQ(session->unlock().failedAttemptCount(), 0);
    EXPECT_FALSE(session->unlock().lockoutUntil().has_value());
    EXPECT_TRUE(session->unlock().hasTouchIDEnrolled());
    EXPECT_TRUE(touchID->hasEnrolledTouchID(vaultFile));
}

INSTANTIATE_TEST_SUITE_P(Session, UnlockFailures,
                         ::testing::Values(NotAnAttempt{"file_removed", &UnlockFailures::removeFile,
                                                        PXVaultError::Case::vaultFileMissing},
                                           NotAnAttempt{"not_a_vault", &UnlockFailures::putTextInItsPlace,
                                                        PXVaultError::Case::invalidVaultFormat},
                                           NotAnAttempt{"too_little_memory", &UnlockFailures::limitMemory,
                                                        PXVaultError::Case::insufficientMemory}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SessionTest, MissingVaultFileIsMissingNotANewPlaceAndComesBack) {
    startWithVault({makeSummary("A")});
    const auto aside = dir.path() / "stick-pulled.pxvault";
    std::filesystem::rename(vaultFile, aside);
    EXPECT_TRUE(session->unlock().isVaultFileMissing());
    const auto error = unlock(kPassword);
    EXPECT_NE(textOf(error).find("Không tìm thấy tệp kho"), std::string::npos) << textOf(error);
    std::filesystem::rename(aside, vaultFile);
    EXPECT_FALSE(session->unlock().isVaultFileMissing());
    EXPECT_EQ(unlock(kPassword), nullptr);

    // A first start at a path never used is a place for a new vault.
    settings->remove(SettingsKeys::activeVaultPath);
    session = makeSession();
    EXPECT_FALSE(session->unlock().isVaultFilePresent());
    EXPECT_FALSE(session->unlock().isVaultFileMissing());
}

TEST_F(SessionTest, AnItemChangedByAnotherProgramIsReloadedAndTold) {
    const auto ids = unlockedWith({makeSummary("Y")});
    {
        PXVaultStore other(vaultFile);
        other.unlock(kPassword, std::nullopt);
        auto s = other.summary(ids[0]);
        s.title = "Y renamed elsewhere";
        other.saveItem(s, other.decryptSecret(ids[0]));
        other.lockVault();
    }
    EXPECT_NE(written([&](SessionCompletion done) { session->items().toggleFavorite(ids[0], done); }),
              nullptr);
    EXPECT_EQ(summaryOf(ids[0])->title, "Y renamed elsewhere");
    EXPECT_FALSE(summaryOf(ids[0])->isFavorite);
    ASSERT_TRUE(session->notices().errorAlertMessage().has_value());
    EXPECT_EQ(*session->notices().errorAlertMessage(),
              PXVaultError::itemChangedElsewhere(ids[0]).errorDescription());
    session->items().toggleFavorite(ids[0]);
    settle();
    EXPECT_TRUE(summaryOf(ids[0])->isFavorite);
    EXPECT_EQ(summaryOf(ids[0])->title, "Y renamed elsewhere");
}

// Another connection holds the vault file's write lock, as another program
// writing it would: the save waits for it on the worker while the event loop
// keeps turning and the item page still reads secrets. Then, by case, the
// lock goes (the save lands), outlasts the wait (the save fails with the
// store's own words), or the vault is locked meanwhile (nothing is applied).
TEST_F(SessionTest, ASaveWhileAnotherProgramHoldsTheFileNeverStopsTheEventLoop) {
    const auto ids = unlockedWith({makeSummary("Already there")});
    enum class Then { release, holdPastTheWait, lockTheVault };
    for (const Then then : {Then::release, Then::holdPastTheWait, Then::lockTheVault}) {
        SCOPED_TRACE(static_cast<int>(then));
        if (!session->unlock().isUnlocked()) {
            ASSERT_EQ(unlock(kPassword), nullptr);
        }
        session->notices().closeErrorAlert();
        session->notices().dismissToast();
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(vaultFile.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

        EventLoopTurns loop;
        const auto item = makeSummary("Saved while the file was busy");
        bool ended = false;
        std::exception_ptr error;
        session->items().saveItem(item, makeSecret("s"), [&](std::exception_ptr e) {
            error = e;
            ended = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return loop.turns >= 20; }));
        session->items().selectItem(ids[0]);
        // At once, or from the reader when the save held the store that
        // moment: while the save still waits.
        ASSERT_TRUE(
            pumpUntil([&] { return session->items().decryptedCurrentSecret(ids[0]) != nullptr || ended; }));
        EXPECT_NE(session->items().decryptedCurrentSecret(ids[0]), nullptr) << "a secret is read meanwhile";
        EXPECT_FALSE(ended) << "the save waits for the other program";
        if (then == Then::lockTheVault) {
            EXPECT_FALSE(ended) << "the save waits for the other program";
            session->unlock().lockNow(std::nullopt);
            EXPECT_FALSE(session->unlock().isUnlocked());
        }
        if (then == Then::release) {
            EXPECT_FALSE(ended) << "the save waits for the other program";
            EXPECT_FALSE(summaryOf(item.id).has_value());
        }
        if (then != Then::holdPastTheWait) sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
        loop.timer.stop();
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // The freeze this guards against lasted the whole wait (5 s); the
        // 16 ms frame budget itself is a benchmark's to time, not a test's.
        EXPECT_LT(loop.longestGap, SqliteDatabase::busyTimeoutMilliseconds / 5);

        switch (then) {
            case Then::release:
                EXPECT_EQ(error, nullptr);
                EXPECT_TRUE(summaryOf(item.id).has_value());
                EXPECT_EQ(session->notices().statusBannerMessage(), "Đã lưu mã hóa \"" + item.title + "\"");
                break;
            case Then::holdPastTheWait:
                EXPECT_NE(error, nullptr);
                EXPECT_EQ(session->notices().errorAlertMessage(),
                          "Tệp kho đang được một chương trình khác sử dụng. Vui lòng thử lại sau giây lát.");
                EXPECT_FALSE(summaryOf(item.id).has_value());
                break;
            case Then::lockTheVault:
                EXPECT_NE(error, nullptr);
                EXPECT_NE(session->notices().statusBannerMessage(), "Đã lưu mã hóa \"" + item.title + "\"");
                ASSERT_EQ(unlock(kPassword), nullptr);
                EXPECT_FALSE(summaryOf(item.id).has_value()) << "a save cut by the lock writes nothing";
                break;
        }
    }
}

// The same for an attachment's add and removal: while another program holds
// the file, the item page reads its secret without waiting, and the change
// lands once the other program lets go.
TEST_F(SessionTest, AnAttachmentChangeWhileAnotherProgramHoldsTheFileLetsTheItemPageRead) {
    const auto ids = unlockedWith({makeSummary("Máy chủ"), makeSummary("Khác")});
    const auto source = dir.path() / "scan.pdf";
    std::ofstream(source, std::ios::binary) << std::string(300000, 'x');
    struct Change {
        const char* name;
        std::function<bool(SessionCompletion)> start;
        std::size_t attachmentsAfter;
    };
    const Change changes[] = {
        {"add",
         [&](SessionCompletion done) { return session->transfers().addAttachment(ids[0], source, {}, done); },
         1},
        {"removal",
         [&](SessionCompletion done) {
             return session->transfers().removeAttachment(ids[0], summaryOf(ids[0])->attachments.at(0).id,
                                                          done);
         },
         0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(vaultFile.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
        EventLoopTurns loop;
        bool ended = false;
        std::exception_ptr error;
        ASSERT_TRUE(change.start([&](std::exception_ptr e) {
            error = e;
            ended = true;
        }));
        ASSERT_TRUE(pumpUntil([&] { return loop.turns >= 20; }));
        for (const Uuid& id : {ids[1], ids[0]}) {
            session->items().selectItem(id);
            ASSERT_TRUE(
                pumpUntil([&] { return session->items().decryptedCurrentSecret(id) != nullptr || ended; }));
            EXPECT_NE(session->items().decryptedCurrentSecret(id), nullptr) << "a secret is read meanwhile";
        }
        ASSERT_TRUE(pumpUntil([&] { return loop.turns >= 40; }));
        EXPECT_FALSE(ended) << "the change waits for the other program";
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
        loop.timer.stop();
        sqlite3_close(other);
        EXPECT_LT(loop.longestGap, SqliteDatabase::busyTimeoutMilliseconds / 5);
        EXPECT_EQ(error, nullptr) << session->notices().errorAlertMessage().value_or("");
        EXPECT_EQ(summaryOf(ids[0])->attachments.size(), change.attachmentsAfter);
    }
}

TEST(MergeToast, SaysHowManyConflictsItKept) {
    EXPECT_EQ(mergeToastText(0, 0), "Đã đồng bộ gộp 0 thay đổi thành công!");
    EXPECT_EQ(
        mergeToastText(3, 2),
        "Đã đồng bộ gộp 3 thay đổi thành công! Đã giữ lại 2 bản xung đột (mục được sửa ở cả hai bản sao).");
}

}  // namespace
}  // namespace pelisk::testing

namespace pelisk::testing {
namespace {

// A secure note's subtitle is its first line: after an edit it follows the
// new note; one that was set apart from the note stays.
TEST_F(SessionTest, ASecureNotesSubtitleFollowsItsNote) {
    unlockedWith({});
    const auto note = [](const std::string& text) {
        VaultItemSecret s;
        s.notes = text;
        s.details = VaultCategoryDetails::empty(VaultItemCategory::secureNote);
        return s;
    };
    session->items().saveItem(makeSummary("Ghi chú", VaultItemCategory::secureNote),
                              note("\n\nDòng đầu tiên\nsau"));
    settle();
    const Uuid id = *session->navigation().selectedItemID();
    EXPECT_EQ(summaryOf(id)->subtitle, "Dòng đầu tiên");

    session->items().saveItem(*summaryOf(id), note("Đã sửa lại\nsau"));
    settle();
    EXPECT_EQ(summaryOf(id)->subtitle, "Đã sửa lại");

    auto chosen = *summaryOf(id);
    chosen.subtitle = "Tự đặt";
    session->items().saveItem(chosen, note("Đã sửa lại\nsau"));
    settle();
    session->items().saveItem(*summaryOf(id), note("Lần nữa"));
    settle();
    EXPECT_EQ(summaryOf(id)->subtitle, "Tự đặt");
}

}  // namespace
}  // namespace pelisk::testing
