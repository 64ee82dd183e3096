// The file under the open connection. SQLite keeps reading the file it
// opened, whatever the path names later: a synchronisation tool that renames
// another copy over the vault leaves the connection on the old, unlinked
// file, whose changes would be lost on close; one that rewrites the file in
// place drops the rows this session wrote. Before every save, lock and unlock
// the store compares the path with the open file (device and inode) and its
// own last write with the file, and keeps the open version as a conflict copy
// beside the vault before it lets go of it. A file gone with its folder or
// drive is missing instead: no copy is written and the session waits for it.
//
// A conflict copy is a whole vault file (same key slots, so it opens with the
// same password and merges back), written through the atomic writer as
// "<name> (bản xung đột <date time>).pxvault" in the vault's folder.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "base/AvailableMemory.hpp"
#include "store/AtomicFile.hpp"
#include "store/PXVaultStore.hpp"
#include "store/VaultFileFormat.hpp"

namespace pelisk {
namespace fs = std::filesystem;

namespace {

std::optional<struct stat> statOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::string conflictStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

fs::path freeConflictCopyPath(const fs::path& vault) {
    const std::string stem = vault.stem().string();
    const std::string extension = vault.has_extension() ? vault.extension().string() : ".pxvault";
    const std::string base = stem + " (bản xung đột " + conflictStamp();
    for (int n = 1;; ++n) {
        const std::string name = base + (n == 1 ? std::string() : " " + std::to_string(n)) + ")" + extension;
        fs::path candidate = vault.parent_path() / name;
        std::error_code ignored;
        if (!fs::exists(candidate, ignored)) return candidate;
    }
}

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

std::optional<fs::path> PXVaultStore::takeConflictCopy() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(conflictCopy_, std::nullopt);
}

std::unique_ptr<SqliteDatabase> PXVaultStore::openSameFileReaderLocked() const {
    // A file renamed over the path cannot turn back into the open one, so the
    // same file before and after the opening is the file the reader opened.
    const auto isOpenFile = [&] {
        const auto st = statOf(fileURL_);
        return st && fileStamp_ && st->st_dev == fileStamp_->device && st->st_ino == fileStamp_->inode;
    };
    if (!isOpenFile()) return nullptr;
    auto reader = std::make_unique<SqliteDatabase>(fileURL_, false);
    if (!isOpenFile()) return nullptr;
    return reader;
}

void PXVaultStore::noteFileStampLocked() {
    const auto st = statOf(fileURL_);
    // The path lost the open file during our write (another file renamed
    // over it, or the file moved away): the stamp stays the open file's, so
    // that the next check finds it replaced or missing.
    if (fileStamp_ && (!st || st->st_dev != fileStamp_->device || st->st_ino != fileStamp_->inode)) return;
    if (!st) {
        fileStamp_.reset();
        return;
    }
    const auto folder = statOf(folderOf(fileURL_));
    fileStamp_ =
        FileStamp{st->st_dev, st->st_ino, static_cast<std::int64_t>(st->st_size),
                  static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec,
                  folder ? folder->st_dev : st->st_dev};
}

fs::path PXVaultStore::writeConflictCopyLocked(const std::vector<Uuid>& restoreRows) {
    auto& source = dbLocked();
    const fs::path target = freeConflictCopyPath(fileURL_);
    AtomicFile staged(target, 0600);
    const fs::path journal = staged.temporaryPath().string() + "-journal";
    struct RemoveJournal {
        const fs::path& path;
        ~RemoveJournal() { ::unlink(path.c_str()); }
    } removeJournal{journal};
    {
        SqliteDatabase copy(staged.temporaryPath(), true);
        sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
        if (backup == nullptr) throw copy.lastError();
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) throw PXVaultError::sqliteError(rc, source.errorMessage());
        // Rows the file lost are put back as this session wrote them.
        for (const Uuid& id : restoreRows) {
            const auto row = writtenRows_.find(id);
            if (row == writtenRows_.end()) continue;
            SqliteStatement st(copy,
                               "INSERT OR REPLACE INTO vault_records (record_id, revision, summary_nonce, "
                               "summary_ct, secret_nonce, secret_ct) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
            st.bindBlob(1, vaultfile::idBytes(id));
            st.bindInt64(2, row->second.revision);
            st.bindBlob(3, row->second.summaryNonce);
            st.bindBlob(4, row->second.summaryCiphertext);
            st.bindBlob(5, row->second.secretNonce);
            st.bindBlob(6, row->second.secretCiphertext);
            st.stepDone();
        }
    }
    staged.commit();
    conflictCopy_ = target;
    return target;
}

void PXVaultStore::reloadSummariesFromFileLocked() {
    const Uuid vaultID = *vaultUUID_;
    auto key = std::exchange(activeMasterKey_, nullptr);
    const auto slot = activeSlotIndex_;
    const bool decoy = activeIsDecoy_;
    try {
        activateMasterKeyLocked(key, slot, decoy, vaultID);
    } catch (...) {
        if (key) key->wipe();
        wipeSessionLocked();
        throw;
    }
}

void PXVaultStore::guardVaultFileLocked(bool reattach) {
    // During an all-or-nothing write the file changes under its own open
    // transaction; it was checked when that began.
    if (!db_ || !fileStamp_ || bulk_) return;
    // A removed stick or a lost share leaves its mount point behind, an empty
    // folder of another file system: the vault is missing, not replaced, and
    // nothing of it is written there. The session and its connection stay as
    // they are until the folder is back.
    const fs::path folder = folderOf(fileURL_);
    const auto folderNow = statOf(folder);
    if (!folderNow || folderNow->st_dev != fileStamp_->folderDevice)
        throw PXVaultError::vaultLocationMissing(folder.string());
    const auto now = statOf(fileURL_);
    if (!now) {
        if (reattach) throw PXVaultError::vaultFileMissing();
        // Letting go of the session while the file is gone from its own
        // folder: the open version is kept there.
        writeConflictCopyLocked({});
        closeDatabaseLocked();
        return;
    }
    const bool replaced = now->st_dev != fileStamp_->device || now->st_ino != fileStamp_->inode;

    std::vector<Uuid> lostRows;
    if (!replaced) {
        const std::int64_t modified =
            static_cast<std::int64_t>(now->st_mtim.tv_sec) * 1'000'000'000 + now->st_mtim.tv_nsec;
        if (now->st_size == fileStamp_->size && modified == fileStamp_->modifiedNs) return;
        // Written by someone else since our last write: another program's
        // save, or another copy's bytes over ours. A fresh connection reads
        // the file as it is now, not the pages cached from before.
        std::unique_ptr<SqliteDatabase> previous = std::move(db_);
        try {
            db_ = std::make_unique<SqliteDatabase>(fileURL_, false);
            vaultfile::requireOwnSchema(*db_);
            db_->exec(vaultfile::kOpenPragma);
        } catch (...) {
            db_ = std::move(previous);
            throw;
        }
        previous.reset();
        for (const auto& [id, row] : writtenRows_) {
            SqliteStatement st(*db_, "SELECT revision FROM vault_records WHERE record_id = ?1 LIMIT 1;");
            st.bindBlob(1, vaultfile::idBytes(id));
            if (!st.stepRow() || st.columnInt64(0) < row.revision) lostRows.push_back(id);
        }
        // The fresh connection's file.
        fileStamp_.reset();
        noteFileStampLocked();
        if (lostRows.empty()) return;
    }

    // The open version, with anything the file lost, is kept before anything
    // else happens to it.
    const fs::path copy = writeConflictCopyLocked(lostRows);
    for (const Uuid& id : lostRows) writtenRows_.erase(id);
    if (!reattach) {
        closeDatabaseLocked();
        return;
    }
    if (replaced) {
        closeDatabaseLocked();
        writtenRows_.clear();
        const auto vaultID = vaultUUID_;
        try {
            openSQLiteLocked();
            noteFileStampLocked();
            openAndValidateHeaderLocked();
            if (vaultUUID_ != vaultID) throw PXVaultError::differentVault();
        } catch (...) {
            wipeSessionLocked();
            closeDatabaseLocked();
            throw PXVaultError::vaultFileReplaced(copy.filename().string());
        }
    }
    // The session goes on over the file now at the path: this vault's items
    // as that file holds them.
    reloadSummariesFromFileLocked();
    if (!sentinelRecordID_) {
        wipeSessionLocked();
        closeDatabaseLocked();
        throw PXVaultError::vaultFileReplaced(copy.filename().string());
    }
}

void PXVaultStore::requireMemoryForDerivation(const Argon2idParams& params) const {
    constexpr std::uint64_t mib = 1u << 20;
    const auto available = memoryProbe_ ? memoryProbe_() : availableMemoryBytes();
    if (!available) return;
    // One derivation's matrix plus room for the program around it.
    const std::uint64_t needed = static_cast<std::uint64_t>(params.memoryKiB) * 1024 + 16 * mib;
    if (*available < needed)
        throw PXVaultError::insufficientMemory(static_cast<std::int64_t>((needed + mib - 1) / mib),
                                               static_cast<std::int64_t>(*available / mib));
}

}  // namespace pelisk
