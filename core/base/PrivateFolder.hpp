#pragma once
// Folders that hold the user's files: whatever is created here is created
// with mode 0700, so no parent we make is ever wider than its content.
#include <filesystem>

namespace pelisk {

// Creates the missing folders of path, each with mode 0700; folders that
// exist stay as they are. Throws std::filesystem::filesystem_error.
void createPrivateDirectories(const std::filesystem::path& folder);

// Narrows an existing folder to 0700 after making sure it is a real folder
// (no symbolic link) of the current user. Returns 0, or what is wrong as an
// errno value: ENOTDIR (not a real folder), EACCES (another user's), or the
// failure of lstat or chmod.
int makeFolderPrivate(const std::filesystem::path& folder);

}  // namespace pelisk
