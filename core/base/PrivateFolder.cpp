#include "base/PrivateFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

namespace pelisk {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& folder, int error) {
    throw std::filesystem::filesystem_error(what, folder, std::error_code(error, std::generic_category()));
}

}  // namespace

void createPrivateDirectories(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            fail("create folder", partial, errno);
        }
    }
}

int makeFolderPrivate(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (info.st_uid != ::geteuid()) return EACCES;
    // The umask may have taken bits away, or an older folder be wider.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
}

}  // namespace pelisk
