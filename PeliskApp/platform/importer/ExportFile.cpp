#include "platform/importer/ExportFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/SystemRandom.hpp"

namespace pelisk::ExportFile {

namespace {

// Closes a descriptor when the scope ends.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool readAll(int fd, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const std::uint8_t* data, std::size_t count, off_t at) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, data + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Identity Identity::of(const struct stat& st) {
    Identity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

ReadResult read(const std::filesystem::path& path, std::int64_t maxBytes) {
    ReadResult result;
    // O_NONBLOCK: a FIFO planted under the name must not hang the program.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) return result;
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) return result;
    if (!S_ISREG(before.st_mode)) {
        result.status = ReadResult::Status::notRegular;
        return result;
    }
    if (before.st_size > maxBytes) {
        result.status = ReadResult::Status::tooLarge;
        result.identity = Identity::of(before);
        return result;
    }
    Bytes content(static_cast<std::size_t>(before.st_size));
    if (!readAll(file.fd, content.data(), content.size())) {
        secureWipe(content);
        return result;
    }
    struct stat after {};
    std::uint8_t extra = 0;
    if (::fstat(file.fd, &after) != 0 || Identity::of(after) != Identity::of(before) ||
        ::read(file.fd, &extra, 1) != 0) {
        secureWipe(content);
        result.status = ReadResult::Status::changedWhileReading;
        return result;
    }
    result.status = ReadResult::Status::ok;
    result.content = std::move(content);
    result.identity = Identity::of(before);
    return result;
}

std::optional<Identity> identityAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity::of(st);
}

bool shred(const std::filesystem::path& path, const Identity& expected) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::string name = path.filename().string();
    if (name.empty()) return false;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return false;
    {
        Fd file(::openat(dir.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (file.fd < 0) return false;
        struct stat st {};
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || Identity::of(st) != expected) return false;
        const std::size_t length = static_cast<std::size_t>(st.st_size);
        std::vector<std::uint8_t> noise(std::min<std::size_t>(length, 1u << 20));
        bool overwritten = true;
        for (std::size_t at = 0; at < length && overwritten; at += noise.size()) {
            const std::size_t chunk = std::min(noise.size(), length - at);
            overwritten = systemRandomBytes(noise.data(), chunk) &&
                          writeAllAt(file.fd, noise.data(), chunk, static_cast<off_t>(at));
        }
        // A failed overwrite still removes the file; the flush makes the
        // overwrite reach the disk before the name goes.
        if (length > 0) ::fsync(file.fd);
        (void)overwritten;
    }
    struct stat now {};
    if (::fstatat(dir.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != expected.device ||
        now.st_ino != expected.inode) {
        return false;
    }
    return ::unlinkat(dir.fd, name.c_str(), 0) == 0;
}

}  // namespace pelisk::ExportFile
