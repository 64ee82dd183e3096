#pragma once
// Pieces the unlock screen's source files share; not part of its interface.
#include <QLabel>
#include <QWidget>

#include "ui/unlock/UnlockAndSetupView.hpp"
#include "ui/unlock/UnlockControls.hpp"

namespace pelisk {

// The key-file row: the chosen file's name and "Gỡ", or the hint; the pick
// button and, in create mode, the generate button.
struct UnlockAndSetupView::KeyfileRow {
    QWidget* widget = nullptr;
    QLabel* hint = nullptr;
    QLabel* name = nullptr;
    GlassShapeButton* remove = nullptr;
    GlassMiniButton* pick = nullptr;
    GlassMiniButton* generate = nullptr;  // create mode only
};

namespace UnlockTexts {

inline constexpr const char* recoverySucceeded = "Khôi phục kho mật khẩu thành công bằng 2 phiếu Di chúc số!";
inline constexpr const char* confirmationMismatch = "Mật khẩu xác nhận không khớp.";
inline constexpr const char* decoyEqualsMaster = "Mật khẩu Mồi nhử phải khác hoàn toàn Master Password thật.";

}  // namespace UnlockTexts

}  // namespace pelisk
