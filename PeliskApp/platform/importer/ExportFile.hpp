#pragma once
// Reading an exported password file and shredding it afterwards. Both work on
// the file that was checked, never on whatever the name points at later: no
// link is followed, and the shred writes and removes only while the name
// still names the same file (device, inode, size, modification time).
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/Bytes.hpp"

namespace pelisk::ExportFile {

// Exports larger than this are refused unread.
inline constexpr std::int64_t maxExportBytes = 64LL << 20;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanos = 0;

    static Identity of(const struct stat& st);
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct ReadResult {
    enum class Status { ok, unreadable, notRegular, tooLarge, changedWhileReading };
    Status status = Status::unreadable;
    Bytes content;
    Identity identity;
};

// The whole content of a regular file, opened without following a link.
ReadResult read(const std::filesystem::path& path, std::int64_t maxBytes = maxExportBytes);

// The identity of what the name names now, without following a link.
std::optional<Identity> identityAt(const std::filesystem::path& path);

// Overwrites the whole length of the file with random bytes (opened without
// following links and without truncating), flushes it to the disk and removes
// it, only while the name names `expected`. True when the file is gone.
// On copy-on-write file systems and flash storage the old blocks may survive:
// the overwrite is best effort, the removal is not.
bool shred(const std::filesystem::path& path, const Identity& expected);

}  // namespace pelisk::ExportFile
