#pragma once
// Files the program writes outside the vault that hold plaintext or key
// material (saved attachments, plaintext exports, key files, backup copies):
// each goes through AtomicFile with mode 0600 and is marked excluded from
// backups before it shows under its name, and none may land on the open
// vault file itself.
#include <filesystem>

#include "base/Bytes.hpp"
#include "base/PeliskError.hpp"
#include "store/AtomicFile.hpp"

namespace pelisk {

class PrivateFileError final : public PeliskError {
public:
    enum class Case {
        targetIsOpenVault,  // the chosen file is the open vault under some name
    };
    static PrivateFileError targetIsOpenVault() { return PrivateFileError(Case::targetIsOpenVault); }
    Case kind() const { return kind_; }
    std::string errorDescription() const override;

private:
    explicit PrivateFileError(Case kind) : kind_(kind) {}
    Case kind_;
};

// Both name one existing file (device and inode, links followed).
bool isSameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Throws targetIsOpenVault when target is vaultFile under any name (a symbolic
// or hard link included).
void refuseOpenVaultAsTarget(const std::filesystem::path& vaultFile, const std::filesystem::path& target);

// Sets the backup-exclusion mark on an open file; failure ignored.
void markExcludedFromBackups(int fd) noexcept;

// An AtomicFile 0600 that carries the backup-exclusion mark from creation.
class PrivateFile {
public:
    explicit PrivateFile(const std::filesystem::path& target);
    void write(ByteView data) { file_.write(data); }
    void commit() { file_.commit(); }

private:
    AtomicFile file_;
};

// The whole content at once through PrivateFile.
void writePrivateFile(const std::filesystem::path& target, ByteView data);

}  // namespace pelisk
