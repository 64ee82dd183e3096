// The folder sync after the rename may fail (some file systems, a full disk's
// journal): the new file already stands, so the write is a success. fsync is
// replaced here to fail for folders while a test asks for it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>

#include "StoreTestSupport.hpp"
#include "store/AtomicFile.hpp"

namespace {
std::atomic<bool> failFolderSync{false};
std::atomic<int> failedFolderSyncs{0};
}  // namespace

extern "C" int fsync(int fd) {
    struct stat info {};
    if (failFolderSync && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ++failedFolderSyncs;
        errno = EIO;
        return -1;
    }
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

using namespace pelisk;
using namespace pelisk::storetest;

TEST(AtomicFile, FailedFolderSyncAfterTheRenameIsNoFailure) {
    TempDir dir;
    const auto path = dir / "v.pxvault";
    PXVaultStore::createNewVault(path, "old", std::nullopt, std::nullopt, kLight)->lockVault();
    failFolderSync = true;
    failedFolderSyncs = 0;
    std::unique_ptr<PXVaultStore> created;
    EXPECT_NO_THROW(created = PXVaultStore::createNewVault(path, "new", std::nullopt, std::nullopt, kLight));
    EXPECT_NO_THROW(writeFileAtomically(dir / "note.txt", asBytes("content")));
    failFolderSync = false;
    EXPECT_GE(failedFolderSyncs.load(), 2);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isUnlocked());
    created->lockVault();
    // The reported success is true: the new vault is the one at the location.
    PXVaultStore reopened(path);
    EXPECT_NO_THROW(reopened.unlock("new", std::nullopt));
    EXPECT_EQ(asText(readFile(dir / "note.txt")), "content");
}
