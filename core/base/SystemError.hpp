#pragma once
// Failures of the operating system or a system library underneath the core:
// files, folders, the cipher library. Each with the message the screens show.
#include <filesystem>
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class SystemError final : public PeliskError {
public:
    enum class Case {
        fileWriteFailed,
        folderCreationFailed,
        folderNotPrivate,
        cipherUnavailable,
    };

    static SystemError fileWriteFailed(const std::filesystem::path& path, int errorNumber) {
        return SystemError(Case::fileWriteFailed, path, errorNumber);
    }
    static SystemError folderCreationFailed(const std::filesystem::path& path, int errorNumber) {
        return SystemError(Case::folderCreationFailed, path, errorNumber);
    }
    // A symbolic link, not a folder, or a folder of another user.
    static SystemError folderNotPrivate(const std::filesystem::path& path) {
        return SystemError(Case::folderNotPrivate, path, 0);
    }
    static SystemError cipherUnavailable() { return SystemError(Case::cipherUnavailable, {}, 0); }

    Case kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

    std::string errorDescription() const override;

private:
    SystemError(Case kind, std::filesystem::path path, int errorNumber)
        : kind_(kind), path_(std::move(path)), errorNumber_(errorNumber) {}
    Case kind_;
    std::filesystem::path path_;
    int errorNumber_;
};

}  // namespace pelisk
