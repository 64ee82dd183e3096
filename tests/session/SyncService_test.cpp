// The vault in a synchronised folder: what another computer wrote arrives in
// the open session by itself, with nothing lost here, and a copy that is not
// this vault is left where it is and offered.
#include <fstream>

#include "session/VaultFileSafety.hpp"

#include "session/SessionFixture.hpp"
#include "support/SessionStoreAccess.hpp"

using namespace std::chrono_literals;

namespace pelisk::testing {
namespace {

namespace fs = std::filesystem;

class SyncedFolder : public SessionTest {
protected:
    // The other computer's copy: the vault as it is now, changed apart.
    fs::path otherComputersCopy(const std::function<void(PXVaultStore&)>& edit) {
        const fs::path copy = dir.path() / "elsewhere.pxvault";
        fs::copy_file(vaultFile, copy, fs::copy_options::overwrite_existing);
        PXVaultStore other(copy);
        other.unlock(kPassword, std::nullopt);
        edit(other);
        other.lockVault();
        return copy;
    }
    std::vector<std::string> conflictNamedFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(vaultFile.parent_path())) {
            const std::string name = e.path().filename().string();
            if (name != vaultFile.filename().string()) names.push_back(name);
        }
        return names;
    }
    bool listed(const std::string& title) const {
        for (const auto& s : session->summaries()) {
            if (s.title == title) return true;
        }
        return false;
    }
    void settle() {
        ASSERT_TRUE(pumpUntil([&] { return !session->sync().isSyncPassPending(); }));
    }
};

struct Arrival {
    const char* name;
    // The tool renames the open file to a conflict name before it puts the
    // other computer's file in its place (Syncthing when both sides changed).
    const char* ownVersionRenamedTo;
};

class ArrivingFile : public SyncedFolder, public ::testing::WithParamInterface<Arrival> {};

TEST_P(ArrivingFile, IsMergedWithNothingLostAndNoCopyLeft) {
    const auto ids = unlockedWith({makeSummary("Shared"), makeSummary("Edited there"),
                                   makeSummary("Trashed there"), makeSummary("Deleted there")});
    settle();
    const fs::path arriving = otherComputersCopy([&](PXVaultStore& other) {
        auto edited = other.summary(ids[1]);
        edited.title = "Edited there, v2";
        other.saveItem(edited, makeSecret("there"));
        other.saveItem(makeSummary("New there"), makeSecret("new"));
        other.moveToTrash(ids[2]);
        other.permanentlyDelete(ids[3]);
    });
    // Saved here after the copy left: only the open file has it.
    session->items().saveItem(makeSummary("New here"), makeSecret("here"));
    ASSERT_TRUE(waitForSessionWork(*session));
    settle();

    if (*GetParam().ownVersionRenamedTo != '\0')
        fs::rename(vaultFile, vaultFile.parent_path() / GetParam().ownVersionRenamedTo);
    fs::rename(arriving, vaultFile);

    ASSERT_TRUE(pumpUntil([&] { return listed("New there") && listed("Edited there, v2"); }));
    settle();
    EXPECT_TRUE(listed("New here"));
    EXPECT_TRUE(listed("Shared"));
    EXPECT_FALSE(listed("Edited there"));
    // The trash travels; a deletion for good does not take this side's copy.
    ASSERT_TRUE(summaryOf(ids[2]).has_value());
    EXPECT_TRUE(summaryOf(ids[2])->isTrashed);
    EXPECT_TRUE(listed("Deleted there"));
    EXPECT_EQ(session->summaries().size(), 6u);
    EXPECT_EQ(session->notices().statusBannerMessage().value_or(""), "Đã nhận 3 mục từ máy tính khác");
    EXPECT_EQ(conflictNamedFiles(), std::vector<std::string>{});
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_TRUE(session->unlock().isUnlocked());

    // The vault file holds all of it: a fresh store reads the same four.
    session->unlock().lockNow(std::nullopt);
    PXVaultStore reopened(vaultFile);
    reopened.unlock(kPassword, std::nullopt);
    EXPECT_EQ(reopened.allSummaries(true).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Session, ArrivingFile,
                         ::testing::Values(Arrival{"renamed_over", ""},
                                           Arrival{"own_version_kept_as_conflict",
                                                   "Test.sync-conflict-20261227-101500-ABCDEFG.pxvault"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A copy the other computer's tool made waits, so that the computer whose
// version it is merges it first; then it is merged here all the same. One
// that does not open with this vault's key stays and is offered.
TEST_F(SyncedFolder, ForeignCopyWaitsItsTurnAndAnotherVaultIsLeftAlone) {
    unlockedWith({makeSummary("Shared")});
    settle();
    const fs::path arriving = otherComputersCopy(
        [](PXVaultStore& other) { other.saveItem(makeSummary("From the copy"), makeSecret("c")); });
    const fs::path copy = vaultFile.parent_path() / "Test (Laptop's conflicted copy 2026-12-27).pxvault";
    fs::rename(arriving, copy);
    const fs::path stranger = vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-ZZZZZZZ.pxvault";
    writeVault(stranger, {makeSummary("Another vault's")});
    const fs::path unrelated = vaultFile.parent_path() / "Test 2.pxvault";
    fs::copy_file(stranger, unrelated);

    session->sync().checkSyncedFolder();
    settle();
    EXPECT_FALSE(listed("From the copy"));
    EXPECT_TRUE(fs::exists(copy));

    clock->advance(SyncService::foreignCopyGrace);
    ASSERT_TRUE(pumpUntil([&] { return listed("From the copy"); }));
    settle();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(listed("Another vault's"));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_EQ(session->sync().offeredConflictCopy(), std::optional<fs::path>(stranger));
    EXPECT_TRUE(session->sync().offeredConflictCopyNeedsOwnPassword());
    EXPECT_EQ(session->notices().errorAlertMessage().value_or(""),
              conflictCopyNeedsOwnPasswordText(stranger));
}

// The tool moves this side's vault file to a conflict name and puts the other
// computer's file in its place while a pass is still at work, so that pass
// ends on the new file: the moved file is still this side's version, merged
// and removed at once by the next pass, never left waiting as another
// computer's copy.
TEST_F(SyncedFolder, OwnVersionMovedAwayDuringAPassIsMergedAtOnce) {
    unlockedWith({makeSummary("Shared")});
    settle();
    const fs::path arriving = dir.path() / "arriving.pxvault";
    fs::rename(otherComputersCopy(
                   [](PXVaultStore& other) { other.saveItem(makeSummary("New there"), makeSecret("t")); }),
               arriving);
    const fs::path foreignCopy =
        vaultFile.parent_path() / "Test (Laptop's conflicted copy 2026-12-27).pxvault";
    fs::rename(otherComputersCopy([](PXVaultStore& other) {
                   other.saveItem(makeSummary("From the copy"), makeSecret("c"));
               }),
               foreignCopy);
    session->items().saveItem(makeSummary("New here"), makeSecret("here"));
    ASSERT_TRUE(waitForSessionWork(*session));
    session->sync().checkSyncedFolder();
    settle();

    // The pass that merges the foreign copy is held inside its merge.
    auto gate = std::make_shared<CommitGate>();
    sharedStoreOf(*session)->setClock([gate] { return gate->hold(); });
    clock->advance(SyncService::foreignCopyGrace);
    ASSERT_TRUE(pumpUntil([&] { return gate->entered.load(); }));
    const fs::path ownVersion =
        vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-ABCDEFG.pxvault";
    fs::rename(vaultFile, ownVersion);
    fs::rename(arriving, vaultFile);
    gate->open();

    ASSERT_TRUE(pumpUntil([&] { return listed("New there") && !fs::exists(ownVersion); }))
        << ::testing::PrintToString(conflictNamedFiles());
    settle();
    for (const char* title : {"Shared", "New here", "From the copy"}) EXPECT_TRUE(listed(title)) << title;
    EXPECT_EQ(session->summaries().size(), 4u);
    EXPECT_EQ(conflictNamedFiles(), std::vector<std::string>{});
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_TRUE(session->unlock().isUnlocked());
}

// Copies the vault key does not open (the other computer's vault made anew
// with its own password, a key file of its own): each is offered in turn and
// merged with the password that opens it; a wrong one leaves it all as it was.
TEST_F(SyncedFolder, CopiesOfAnotherKeyAreMergedWithTheirOwnPasswordOneAfterAnother) {
    unlockedWith({makeSummary("Shared")});
    settle();
    const fs::path keyfile = dir.path() / "their.key";
    std::ofstream(keyfile) << std::string(64, 'k');
    const fs::path first = vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-AAAAAAA.pxvault";
    const fs::path second = vaultFile.parent_path() / "Test.sync-conflict-20261227-101600-BBBBBBB.pxvault";
    {
        const std::string keyBytes(64, 'k');
        auto store = PXVaultStore::createNewVault(first, "theirs", ByteView(asBytes(keyBytes)), std::nullopt,
                                                  Argon2idParams::interactiveTest());
        store->saveItem(makeSummary("From their vault"), makeSecret("t"));
    }
    writeVault(second, {makeSummary("From the second")});
    session->sync().checkSyncedFolder();
    settle();
    clock->advance(SyncService::foreignCopyGrace);
    settle();
    ASSERT_TRUE(session->sync().offeredConflictCopyNeedsOwnPassword());
    const fs::path offered = *session->sync().offeredConflictCopy();
    const bool firstOffered = offered == first;

    const auto merge = [&](const std::string& password, std::optional<fs::path> key) {
        std::optional<std::exception_ptr> result;
        EXPECT_TRUE(session->sync().mergeOfferedConflictCopyWithPassword(
            password, std::move(key), [&](std::exception_ptr e) { result = e; }));
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(nullptr);
    };
    const auto rightFor = [&](const fs::path& copy) {
        return copy == first ? std::pair<std::string, std::optional<fs::path>>{"theirs", keyfile}
                             : std::pair<std::string, std::optional<fs::path>>{kPassword, std::nullopt};
    };
    const auto wrong = merge(firstOffered ? "theirs" : "not it", std::nullopt);
    EXPECT_EQ(textOf(wrong), PXVaultError::invalidCredentials().errorDescription());
    EXPECT_TRUE(fs::exists(offered));
    EXPECT_EQ(session->sync().offeredConflictCopy(), std::optional<fs::path>(offered));
    EXPECT_EQ(session->summaries().size(), 1u);

    for (const fs::path& copy : {offered, firstOffered ? second : first}) {
        ASSERT_EQ(session->sync().offeredConflictCopy(), std::optional<fs::path>(copy));
        const auto [password, key] = rightFor(copy);
        ASSERT_EQ(merge(password, key), nullptr);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(session->notices().statusBannerMessage().value_or(""),
                  "Đã đồng bộ gộp 1 thay đổi thành công!");
    }
    EXPECT_TRUE(listed("From their vault"));
    EXPECT_TRUE(listed("From the second"));
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_EQ(conflictNamedFiles(), std::vector<std::string>{});
    // Nothing more to merge that way.
    EXPECT_FALSE(session->sync().mergeOfferedConflictCopyWithPassword("theirs", std::nullopt,
                                                                      [](std::exception_ptr) {}));
}

// While locked nothing is read; the next unlock merges what came meanwhile.
TEST_F(SyncedFolder, CopiesThatCameWhileLockedAreMergedAfterTheUnlock) {
    unlockedWith({makeSummary("Shared")});
    settle();
    session->unlock().lockNow(std::nullopt);
    const fs::path arriving = otherComputersCopy(
        [](PXVaultStore& other) { other.saveItem(makeSummary("While locked"), makeSecret("l")); });
    fs::rename(vaultFile, vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-ABCDEFG.pxvault");
    fs::copy_file(arriving, vaultFile);
    {
        // This computer's version gets a change the other never saw.
        PXVaultStore own(vaultFile.parent_path() / "Test.sync-conflict-20261227-101500-ABCDEFG.pxvault");
        own.unlock(kPassword, std::nullopt);
        own.saveItem(makeSummary("Only in the renamed one"), makeSecret("o"));
    }
    ASSERT_EQ(unlock(kPassword), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return listed("Only in the renamed one"); }));
    settle();
    EXPECT_TRUE(listed("While locked"));
    EXPECT_EQ(conflictNamedFiles(), std::vector<std::string>{});
}

// A file renamed over the open vault: the store keeps the open version as a
// conflict copy, which the service offers until it is merged.
TEST_F(SessionTest, AReplacedFileIsToldWithTheConflictCopyAndItsMergeBringsTheItemBack) {
    startWithVault({makeSummary("A")});
    const auto older = dir.path() / "older.pxvault";
    std::filesystem::copy_file(vaultFile, older);
    ASSERT_EQ(unlock(kPassword), nullptr);
    const auto item = makeSummary("Saved just before");
    session->items().saveItem(item, makeSecret("s"));
    settle();
    ASSERT_TRUE(summaryOf(item.id).has_value());

    std::filesystem::rename(older, vaultFile);
    session->items().saveItem(makeSummary("Saved after"), makeSecret("t"));
    settle();
    ASSERT_TRUE(session->sync().offeredConflictCopy().has_value());
    ASSERT_TRUE(session->notices().errorAlertMessage().has_value());
    EXPECT_EQ(*session->notices().errorAlertMessage(),
              conflictCopyKeptText(*session->sync().offeredConflictCopy()));
    EXPECT_FALSE(summaryOf(item.id).has_value()) << "the list shows the file now at the path";

    session->notices().closeErrorAlert();
    session->sync().mergeOfferedConflictCopy();
    settle();
    EXPECT_FALSE(session->sync().offeredConflictCopy().has_value());
    EXPECT_FALSE(session->notices().errorAlertMessage().has_value());
    EXPECT_TRUE(summaryOf(item.id).has_value());

    // Still there after lock and unlock.
    session->unlock().lockNow(std::nullopt);
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_TRUE(summaryOf(item.id).has_value());
}

TEST_F(SessionTest, AReplacedFileFoundAtLockIsToldInTheBannerAndOfferedAfterUnlock) {
    startWithVault({makeSummary("A")});
    const auto older = dir.path() / "older.pxvault";
    std::filesystem::copy_file(vaultFile, older);
    ASSERT_EQ(unlock(kPassword), nullptr);
    session->items().saveItem(makeSummary("Saved just before"), makeSecret("s"));
    settle();
    std::filesystem::rename(older, vaultFile);
    session->unlock().lockNow("Đã khóa kho chủ động.");
    ASSERT_TRUE(session->sync().offeredConflictCopy().has_value());
    EXPECT_EQ(session->notices().statusBannerMessage(),
              conflictCopyKeptText(*session->sync().offeredConflictCopy()));
    ASSERT_EQ(unlock(kPassword), nullptr);
    EXPECT_EQ(session->notices().errorAlertMessage(),
              conflictCopyKeptText(*session->sync().offeredConflictCopy()));
}

}  // namespace
}  // namespace pelisk::testing
