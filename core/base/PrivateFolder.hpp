#pragma once
// Folders that hold the user's files: whatever is created here is created
// with mode 0700, so no parent we make is ever wider than its content.
// Failures throw std::filesystem::filesystem_error.
#include <filesystem>

namespace pelisk {

// Creates the missing folders of path, each with mode 0700; folders that
// exist stay as they are.
void createPrivateDirectories(const std::filesystem::path& folder);

// The same, then makes sure folder itself is a real folder (no symbolic link)
// of the current user (else permission_denied), and narrows it to 0700.
void ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace pelisk
