#pragma once
// Writes a file so that the target is either its old self or the complete new
// content, never a half-written or wrongly-permissioned file: a temporary file
// is made in the target's folder with O_CREAT|O_EXCL|O_NOFOLLOW and its final
// mode, written, fsync'ed and renamed over the target, then the folder is
// fsync'ed where it can be. Until commit() the temporary file is removed on
// destruction. Failures before the rename throw std::filesystem::filesystem_error.
#include <sys/types.h>

#include <filesystem>

#include "base/Bytes.hpp"
#include "base/PrivateFolder.hpp"

namespace pelisk {

class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, mode_t mode = 0600);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& targetPath() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // Open descriptor of the temporary file (until commit or discard).
    int descriptor() const { return fd_; }

    void write(ByteView data);
    // fsync, close, rename over the target, fsync the folder (best effort).
    void commit();
    // Closes and removes the temporary file; harmless after commit.
    void discard() noexcept;

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole content at once through AtomicFile.
void writeFileAtomically(const std::filesystem::path& target, ByteView data, mode_t mode = 0600);

}  // namespace pelisk
