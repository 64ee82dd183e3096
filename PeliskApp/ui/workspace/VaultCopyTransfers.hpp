#pragma once
// Moving data between copies of one vault file without writing plaintext:
// merging another copy into the open vault, and writing an encrypted backup
// (the vault file as stored) to a place the user chooses.
//
// The file is asked for through a VaultFilePicker that answers later (a file
// dialog opened with open(), never a nested event loop); tests give paths.
// Success is a toast, failure the session's error alert; a cancelled choice
// shows nothing.
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ui/FileChooser.hpp"

class QWidget;

namespace pelisk {

class TransferService;

// The workspace's choosers: the program's one file-chooser seam.
using VaultFilePicker = pelisk::FileChooser;

// The dialog chooser.
std::unique_ptr<VaultFilePicker> makeQtVaultFilePicker();

namespace VaultCopyTransfers {

inline constexpr const char* mergePanelMessage = "Chọn bản sao .pxvault cần gộp đồng bộ (cùng Master Key)";
inline constexpr const char* backupPanelMessage =
    "Lưu bản sao kho đã mã hóa AES-256-GCM (An toàn tuyệt đối để lưu lên đám mây hoặc USB)";
inline constexpr const char* backupProposedName = "Pelisk_EncryptedBackup.pxvault";

// Both run as the session's transfers, off the GUI thread; the transfer
// service reports their outcome.
// Merges the copy at `file` into the open vault, reloads the list and shows
// "Đã đồng bộ gộp <n> thay đổi thành công!"; an error goes to the alert.
void mergeFromFile(pelisk::TransferService& transfers, const std::filesystem::path& file);

// Writes a byte-for-byte copy of the open vault file to `destination`
// through the atomic 0600 writer (an old file there is replaced only by a
// complete copy) and shows "Đã lưu bản sao mã hóa AES-256-GCM an toàn!".
// The open vault file itself (same device and inode) is refused.
void backupToFile(pelisk::TransferService& transfers, const std::filesystem::path& destination);

}  // namespace VaultCopyTransfers

}  // namespace pelisk
