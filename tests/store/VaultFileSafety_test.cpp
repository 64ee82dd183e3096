// The vault file in a shared or synchronised folder: another copy renamed
// over the open vault or written into it, a second program saving the same
// items, a busy writer, the causes of SQLite failures and too little memory.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "StoreTestSupport.hpp"
#include "base/AvailableMemory.hpp"
#include "tests/support/ThreadSyscall.hpp"

using namespace pelisk;
using namespace pelisk::storetest;

namespace {

bool hasTitle(PXVaultStore& store, const std::string& title) {
    for (const auto& s : store.allSummaries(true)) {
        if (s.title == title) return true;
    }
    return false;
}

std::vector<std::filesystem::path> conflictCopiesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().find("(bản xung đột") != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

// "vault" is open in the store; "older" is a copy of it taken before the
// session saved anything, as a synchronisation tool would bring back.
class ReplacedFile : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = PXVaultStore::createNewVault(vault, "pw", std::nullopt, std::nullopt, kLight);
        saveTestItem(*created, "Before", "b");
        created->lockVault();
        std::filesystem::copy_file(vault, older);
        store = std::make_unique<PXVaultStore>(vault);
        store->unlock("pw", std::nullopt);
        saved = saveTestItem(*store, "Saved just before", "s");
    }

    void renameOlderOverVault() { std::filesystem::rename(older, vault); }

    // Writes the older copy's bytes into the vault's own inode.
    void writeOlderIntoVault() {
        const Bytes bytes = readFile(older);
        std::ofstream out(vault, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The item saved before the replacement, merged back from the copy kept.
    void expectSavedItemComesBack() {
        const auto copies = conflictCopiesIn(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(modeOf(copies[0]), 0600u);
        PXVaultStore fresh(vault);
        fresh.unlock("pw", std::nullopt);
        fresh.mergeFromSyncedVault(copies[0]);
        EXPECT_TRUE(hasTitle(fresh, "Saved just before"));
        EXPECT_EQ(fresh.decryptSecret(saved.id).password, "s");
        fresh.lockVault();
    }

    TempDir dir;
    std::filesystem::path vault = dir / "Personal.pxvault";
    std::filesystem::path older = dir / "older.pxvault";
    std::unique_ptr<PXVaultStore> store;
    VaultItemSummary saved;
};

TEST_F(ReplacedFile, RenamedOverThenLockedKeepsTheOpenVersionAsAConflictCopy) {
    renameOlderOverVault();
    store->lockVault();
    const auto copy = store->takeConflictCopy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->parent_path(), vault.parent_path());
    EXPECT_FALSE(store->takeConflictCopy().has_value());  // told once
    expectSavedItemComesBack();
}

TEST_F(ReplacedFile, RenamedOverThenSavedGoesOnOverTheNewFile) {
    renameOlderOverVault();
    const auto next = saveTestItem(*store, "Saved after", "a");
    ASSERT_TRUE(store->takeConflictCopy().has_value());
    // The session now shows the file at the path, with the new save in it.
    EXPECT_FALSE(hasTitle(*store, "Saved just before"));
    EXPECT_TRUE(hasTitle(*store, "Before"));
    store->lockVault();
    EXPECT_FALSE(store->takeConflictCopy().has_value());
    PXVaultStore reopened(vault);
    reopened.unlock("pw", std::nullopt);
    EXPECT_EQ(reopened.summary(next.id).title, "Saved after");
    reopened.lockVault();
    expectSavedItemComesBack();
}

TEST_F(ReplacedFile, RenamedOverByAnotherVaultLocksAndSaysSo) {
    std::filesystem::remove(older);
    PXVaultStore::createNewVault(older, "pw", std::nullopt, std::nullopt, kLight)->lockVault();
    renameOlderOverVault();
    const auto e = expectThrows<PXVaultError>([&] { saveTestItem(*store, "Lost?", "x"); });
    EXPECT_EQ(e.kind(), PXVaultError::Case::vaultFileReplaced);
    EXPECT_NE(e.errorDescription().find(e.conflictCopyName()), std::string::npos);
    EXPECT_FALSE(store->isUnlocked());
    // The copy is the whole vault as it was open, item and all.
    const auto copies = conflictCopiesIn(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename().string(), e.conflictCopyName());
    PXVaultStore kept(copies[0]);
    kept.unlock("pw", std::nullopt);
    EXPECT_EQ(kept.decryptSecret(saved.id).password, "s");
}

TEST_F(ReplacedFile, WrittenInPlaceKeepsTheRowsTheFileLost) {
    writeOlderIntoVault();
    store->lockVault();
    ASSERT_TRUE(store->takeConflictCopy().has_value());
    expectSavedItemComesBack();
}

TEST_F(ReplacedFile, OwnSavesAndAnUnchangedFileWriteNoCopy) {
    saveTestItem(*store, "Another", "x");
    store->moveToTrash(saved.id);
    store->lockVault();
    store->unlock("pw", std::nullopt);
    store->lockVault();
    EXPECT_FALSE(store->takeConflictCopy().has_value());
    EXPECT_TRUE(conflictCopiesIn(dir.path()).empty());
}

// Following the file counts what it brought; a save of this side's own,
// made while the follow looks, is never among them.
TEST_F(ReplacedFile, FollowingCountsWhatTheFileBroughtAndNeverThisSidesOwnSaves) {
    EXPECT_FALSE(store->followVaultFile().has_value());
    std::atomic<bool> saving{true};
    std::thread ownSaves([&] {
        for (int i = 0; i < 40; ++i) saveTestItem(*store, "Own " + std::to_string(i), "o");
        saving = false;
    });
    int follows = 0;
    for (std::int64_t ns = 1; saving || follows == 0; ++ns) {
        // Another program touched the file and changed no item.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, ns}};
        EXPECT_EQ(::utimensat(AT_FDCWD, vault.c_str(), times, 0), 0);
        // Nothing when an own save took the touched file in first.
        if (const auto brought = store->followVaultFile()) {
            EXPECT_EQ(*brought, 0);
            ++follows;
        }
    }
    ownSaves.join();
    EXPECT_FALSE(store->takeConflictCopy().has_value());

    {
        PXVaultStore there(older);
        there.unlock("pw", std::nullopt);
        saveTestItem(there, "There 1", "t");
        saveTestItem(there, "There 2", "t");
        there.lockVault();
    }
    renameOlderOverVault();
    EXPECT_EQ(store->followVaultFile(), std::optional<std::int64_t>(2));
    EXPECT_TRUE(store->takeConflictCopy().has_value());
}

// The file renamed over the vault while a merge is writing into the open
// one: whatever that merge gives, the next look finds the open version
// replaced, keeps it and goes on over the new file, and saves land there.
TEST_F(ReplacedFile, RenamedOverDuringAMergeIsFoundByTheNextLook) {
    const std::filesystem::path other = dir / "other.pxvault";
    std::filesystem::copy_file(older, other);
    {
        PXVaultStore there(other);
        there.unlock("pw", std::nullopt);
        saveTestItem(there, "From the other copy", "o");
        there.lockVault();
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    store->setClock([&, released] {
        if (!held.exchange(true)) {
            entered.set_value();
            released.wait();
        }
        return Date::now();
    });
    auto merging = std::async(std::launch::async, [&] {
        try {
            store->mergeFromSyncedVault(other);
        } catch (const PXVaultError&) {
        }
    });
    entered.get_future().wait();
    renameOlderOverVault();
    release.set_value();
    merging.get();
    store->setClock(&Date::now);

    EXPECT_TRUE(store->followVaultFile().has_value());
    ASSERT_TRUE(store->takeConflictCopy().has_value());
    const auto next = saveTestItem(*store, "Saved after", "a");
    store->lockVault();
    PXVaultStore reopened(vault);
    reopened.unlock("pw", std::nullopt);
    EXPECT_EQ(reopened.summary(next.id).title, "Saved after");
    reopened.lockVault();
    expectSavedItemComesBack();
}

TEST(VaultFileUnlock, AFailedUnlockLeavesNoConnectionOnTheOldFile) {
    TempDir dir;
    const auto vault = dir / "v.pxvault";
    const auto other = dir / "other.pxvault";
    PXVaultStore::createNewVault(vault, "pw", std::nullopt, std::nullopt, kLight)->lockVault();
    {
        auto copy = PXVaultStore::createNewVault(other, "pw", std::nullopt, std::nullopt, kLight);
        saveTestItem(*copy, "In the file now at the path", "n");
        copy->lockVault();
    }
    PXVaultStore store(vault);
    EXPECT_EQ(expectThrows<PXVaultError>([&] { store.unlock("wrong", std::nullopt); }),
              PXVaultError::invalidCredentials());
    std::filesystem::rename(other, vault);
    store.unlock("pw", std::nullopt);
    EXPECT_TRUE(hasTitle(store, "In the file now at the path"));
}

// Two programs on one file: each store is one program.
class SecondProgram : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = PXVaultStore::createNewVault(vault, "pw", std::nullopt, std::nullopt, kLight);
        item = saveTestItem(*created, "Y", "y");
        created->lockVault();
        a.unlock("pw", std::nullopt);
        b.unlock("pw", std::nullopt);
    }

    TempDir dir;
    std::filesystem::path vault = dir / "shared.pxvault";
    PXVaultStore a{vault};
    PXVaultStore b{vault};
    VaultItemSummary item;
};

struct StaleChange {
    const char* name;
    std::function<void(PXVaultStore&, const Uuid&)> change;
};

class StaleChanges : public SecondProgram, public ::testing::WithParamInterface<StaleChange> {};

// B renames the item; A, holding the old copy, changes it: nothing of B's is
// undone, the revision never goes down, A holds B's version afterwards.
TEST_P(StaleChanges, NeverUndoTheOtherProgramsSave) {
    auto renamed = b.summary(item.id);
    renamed.title = "Y renamed by B";
    const std::int64_t bRevision = b.saveItem(renamed, b.decryptSecret(item.id)).revision;

    const auto e = expectThrows<PXVaultError>([&] { GetParam().change(a, item.id); });
    EXPECT_EQ(e, PXVaultError::itemChangedElsewhere(item.id));
    EXPECT_EQ(a.summary(item.id).title, "Y renamed by B");
    EXPECT_EQ(a.summary(item.id).revision, bRevision);

    // Done again on the reloaded copy, the change stands and B's title stays.
    GetParam().change(a, item.id);
    RawVault raw(vault);
    EXPECT_GT(raw.integer("SELECT revision FROM vault_records WHERE hex(record_id) = upper('" +
                          hexOf(item.id) + "');"),
              bRevision);
    PXVaultStore reader(vault);
    reader.unlock("pw", std::nullopt);
    EXPECT_EQ(reader.summary(item.id).title, "Y renamed by B");
}

INSTANTIATE_TEST_SUITE_P(
    Store, StaleChanges,
    ::testing::Values(StaleChange{"trash", [](PXVaultStore& s, const Uuid& id) { s.moveToTrash(id); }},
                      StaleChange{"favourite",
                                  [](PXVaultStore& s, const Uuid& id) {
                                      auto summary = s.summary(id);
                                      summary.isFavorite = !summary.isFavorite;
                                      s.saveItem(summary, s.decryptSecret(id));
                                  }},
                      StaleChange{"attachment",
                                  [](PXVaultStore& s, const Uuid& id) {
                                      s.addAttachment(id, "a.txt", "text/plain", Bytes(3, 1));
                                  }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SecondProgram, AlternatingSavesKeepEveryChange) {
    for (int round = 0; round < 3; ++round) {
        auto fromA = a.summary(item.id);
        fromA.subtitle = "a" + std::to_string(round);
        try {
            a.saveItem(fromA, a.decryptSecret(item.id));
        } catch (const PXVaultError& e) {
            ASSERT_EQ(e.kind(), PXVaultError::Case::itemChangedElsewhere);
            fromA = a.summary(item.id);
            fromA.subtitle = "a" + std::to_string(round);
            a.saveItem(fromA, a.decryptSecret(item.id));
        }
        auto fromB = b.summary(item.id);
        EXPECT_THROW(b.saveItem(fromB, b.decryptSecret(item.id)), PXVaultError);
        fromB = b.summary(item.id);
        EXPECT_EQ(fromB.subtitle, "a" + std::to_string(round));
        fromB.isFavorite = round % 2 == 0;
        b.saveItem(fromB, b.decryptSecret(item.id));
    }
    PXVaultStore reader(vault);
    reader.unlock("pw", std::nullopt);
    EXPECT_EQ(reader.summary(item.id).subtitle, "a2");
    EXPECT_TRUE(reader.summary(item.id).isFavorite);
}

TEST_F(SecondProgram, ABusyWriterIsWaitedFor) {
    RawVault other(vault);
    other.exec("BEGIN IMMEDIATE;");
    // The other program lets go only once the save is seen waiting for it.
    const pid_t saver = pelisk::testing::currentThreadId();
    std::atomic<bool> saving{false}, waited{false};
    auto release = std::async(std::launch::async, [&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(saving && pelisk::testing::isBlockedIn(saver, {SYS_nanosleep, SYS_clock_nanosleep})) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waited = saving.load();
        other.exec("COMMIT;");
    });
    saving = true;
    EXPECT_NO_THROW(saveTestItem(a, "Written after the other program", "w"));
    saving = false;
    release.get();
    EXPECT_TRUE(waited);
}

struct BusyWrite {
    const char* name;
    std::function<void(PXVaultStore&, const Uuid& itemID, const Uuid& attachmentID)> write;
};

// While another program holds the file's write lock, each kind of write waits
// for it outside the store's own lock: a secret asked for meanwhile (the item
// page, the tray) comes back while the write still waits, and the write
// lands once the other program lets go.
TEST_F(SecondProgram, AWriteWaitingForAnotherProgramLetsSecretsBeRead) {
    const Uuid kept = a.addAttachment(item.id, "kept", "x/y", Bytes(100, 7)).id;
    const BusyWrite writes[] = {
        {"a batch of saves",
         [](PXVaultStore& s, const Uuid& id, const Uuid&) {
             FullVaultItem full{s.summary(id), s.decryptSecret(id)};
             full.summary.title = "Saved in a batch";
             const auto results = s.saveItems({full});
             if (results.at(0).error) std::rethrow_exception(results[0].error);
         }},
        {"an attachment's chunks", [](PXVaultStore& s, const Uuid& id,
                                      const Uuid&) { s.addAttachment(id, "scan", "x/y", Bytes(300000, 9)); }},
        {"an attachment's removal",
         [](PXVaultStore& s, const Uuid& id, const Uuid& attachment) { s.removeAttachment(id, attachment); }},
    };
    for (const BusyWrite& busy : writes) {
        SCOPED_TRACE(busy.name);
        RawVault other(vault);
        other.exec("BEGIN IMMEDIATE;");
        std::atomic<pid_t> writer{0};
        auto written = std::async(std::launch::async, [&] {
            writer = pelisk::testing::currentThreadId();
            busy.write(a, item.id, kept);
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(writer != 0 && pelisk::testing::isBlockedIn(writer, {SYS_nanosleep, SYS_clock_nanosleep})) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(a.decryptSecret(item.id).password, "y");
        EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the secret came back while the write still waited";
        other.exec("COMMIT;");
        EXPECT_NO_THROW(written.get());
    }
    const VaultItemSummary after = a.summary(item.id);
    EXPECT_EQ(after.title, "Saved in a batch");
    ASSERT_EQ(after.attachments.size(), 1U);
    EXPECT_EQ(after.attachments[0].fileName, "scan");
}

struct CauseCase {
    int code;
    const char* text;
};

TEST(VaultFileErrors, EachSqliteCauseHasItsOwnText) {
    const CauseCase cases[] = {
        {SQLITE_BUSY, "Tệp kho đang được một chương trình khác sử dụng. Vui lòng thử lại sau giây lát."},
        {SQLITE_LOCKED, "Tệp kho đang được một chương trình khác sử dụng. Vui lòng thử lại sau giây lát."},
        {SQLITE_READONLY_DBMOVED,
         "Tệp kho đã bị di chuyển hoặc xóa trong khi đang mở. Hãy khóa kho rồi mở lại tệp."},
        {SQLITE_READONLY, "Thư mục hoặc tệp kho chỉ cho phép đọc, nên không thể ghi thay đổi."},
        {SQLITE_FULL, "Ổ đĩa chứa tệp kho đã đầy, không thể ghi thay đổi."},
        {SQLITE_CORRUPT, "Tệp kho bị hỏng hoặc không phải tệp kho Pelisk."},
        {SQLITE_NOTADB, "Tệp kho bị hỏng hoặc không phải tệp kho Pelisk."},
        {SQLITE_IOERR_WRITE, "Không đọc hoặc ghi được tệp kho. Ổ đĩa có thể đã bị rút ra hoặc bị lỗi."},
        {SQLITE_CANTOPEN, "Không mở được tệp kho: tệp đã bị di chuyển, xóa, hoặc ổ đĩa đã bị rút ra."},
        {SQLITE_ERROR, "Lỗi cơ sở dữ liệu Vault: database is locked"},
    };
    for (const auto& c : cases) {
        const auto e = PXVaultError::sqliteError(c.code, "database is locked");
        EXPECT_EQ(e.errorDescription(), c.text) << c.code;
        EXPECT_EQ(e.isBusy(), c.code == SQLITE_BUSY || c.code == SQLITE_LOCKED) << c.code;
    }
}

TEST(VaultFileErrors, AReadOnlyFolderIsNamedAsSuch) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const auto vault = dir / "v.pxvault";
    PXVaultStore::createNewVault(vault, "pw", std::nullopt, std::nullopt, kLight)->lockVault();
    std::filesystem::permissions(vault, std::filesystem::perms::owner_read);
    PXVaultStore store(vault);
    const auto e = expectThrows<PXVaultError>([&] { store.unlock("pw", std::nullopt); });
    std::filesystem::permissions(vault,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(e.kind(), PXVaultError::Case::sqliteError);
    EXPECT_NE(e.errorDescription().find("chỉ cho phép đọc"), std::string::npos) << e.errorDescription();
}

TEST(VaultFileMemory, TooLittleMemorySaysHowMuchIsNeededBeforeDeriving) {
    TempDir dir;
    const auto vault = dir / "v.pxvault";
    PXVaultStore::createNewVault(vault, "pw", std::nullopt, std::nullopt, kLight)->lockVault();
    PXVaultStore store(vault);
    store.setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(4u << 20); });
    const auto e = expectThrows<PXVaultError>([&] { store.unlock("pw", std::nullopt); });
    EXPECT_EQ(e.kind(), PXVaultError::Case::insufficientMemory);
    const std::int64_t needed = (std::int64_t{kLight.memoryKiB} * 1024 + (16 << 20) + (1 << 20) - 1) >> 20;
    EXPECT_NE(e.errorDescription().find("khoảng " + std::to_string(needed) + " MiB"), std::string::npos)
        << e.errorDescription();
    EXPECT_NE(e.errorDescription().find("chỉ còn 4 MiB"), std::string::npos);
    store.setAvailableMemoryProbe([] { return std::optional<std::uint64_t>(); });
    EXPECT_NO_THROW(store.unlock("pw", std::nullopt));
}

// A fake /proc and cgroup tree: the least of MemAvailable and the room left
// under every cgroup limit on the way up.
TEST(VaultFileMemory, AvailableMemoryTakesTheTightestLimit) {
    TempDir dir;
    const auto proc = dir / "proc";
    const auto cgroup = dir / "cgroup";
    std::filesystem::create_directories(proc / "self");
    std::filesystem::create_directories(cgroup / "user.slice" / "app");
    const auto write = [](const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p) << text;
    };
    write(proc / "meminfo", "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n");
    write(proc / "self" / "cgroup", "0::/user.slice/app\n");
    EXPECT_EQ(availableMemoryBytes(proc, cgroup), std::optional<std::uint64_t>(8000000ull * 1024));

    write(cgroup / "user.slice" / "app" / "memory.max", "max\n");
    write(cgroup / "user.slice" / "app" / "memory.current", "100\n");
    write(cgroup / "user.slice" / "memory.max", "536870912\n");
    write(cgroup / "user.slice" / "memory.current", "436870912\n");
    EXPECT_EQ(availableMemoryBytes(proc, cgroup), std::optional<std::uint64_t>(100000000));

    write(cgroup / "user.slice" / "memory.current", "600000000\n");
    EXPECT_EQ(availableMemoryBytes(proc, cgroup), std::optional<std::uint64_t>(0));
    EXPECT_EQ(availableMemoryBytes(dir / "none", dir / "none"), std::nullopt);
}

}  // namespace
