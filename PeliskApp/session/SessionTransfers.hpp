#pragma once
// Types of the session's file operations (attachments, exports, copies of the
// vault, key files).
#include <cstdint>
#include <functional>

namespace pelisk {

enum class PlaintextExportFormat { json, csv };

// How far a streamed transfer has come, in bytes; called on the GUI thread.
using TransferProgress = std::function<void(std::int64_t done, std::int64_t total)>;

}  // namespace pelisk
