#include "base/PrivateFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/SystemError.hpp"

namespace pelisk {

void createPrivateDirectories(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw SystemError::folderCreationFailed(partial, errno);
        }
    }
}

void ensurePrivateFolder(const std::filesystem::path& folder) {
    createPrivateDirectories(folder);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) throw SystemError::folderCreationFailed(folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) throw SystemError::folderNotPrivate(folder);
    // The umask may have taken bits away, or an older folder be wider.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw SystemError::folderCreationFailed(folder, errno);
    }
}

}  // namespace pelisk
