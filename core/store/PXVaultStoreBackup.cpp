// The encrypted backup: the vault file as stored, byte for byte. The vault
// runs with a rollback journal, so between our own transactions the file
// alone is a complete vault; the store's lock keeps our writes out of the copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/PXVaultStore.hpp"
#include "store/PrivateFiles.hpp"

namespace pelisk {
namespace {

[[noreturn]] void readFailed(const std::filesystem::path& source, int error) {
    throw std::filesystem::filesystem_error("read vault", source,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

void PXVaultStore::writeBackupCopy(const std::filesystem::path& destination) {
    std::lock_guard<std::mutex> guard(lock_);
    const int in = ::open(fileURL_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) readFailed(fileURL_, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat from = {};
    struct stat to = {};
    if (::fstat(in, &from) != 0) readFailed(fileURL_, errno);
    // The file we read, under any name, is never the destination.
    if (::stat(destination.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino)
        throw PrivateFileError::targetIsOpenVault();

    AtomicFile out(destination, 0600);
    Bytes chunk(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            readFailed(fileURL_, errno);
        }
        if (got == 0) break;
        out.write(ByteView(chunk.data(), static_cast<std::size_t>(got)));
    }
    out.commit();
}

}  // namespace pelisk
