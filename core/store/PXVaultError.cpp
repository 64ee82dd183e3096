#include "store/PXVaultError.hpp"

namespace pelisk {

std::string PXVaultError::errorDescription() const {
    switch (kind_) {
        case Case::sqliteError:
            return "Lỗi cơ sở dữ liệu Vault: " + text_;
        case Case::itemNotFound:
            return "Không tìm thấy mục dữ liệu (" + id_.uuidString() + ").";
        case Case::attachmentNotFound:
            return "Không tìm thấy tệp đính kèm (" + id_.uuidString() + ").";
        case Case::invalidVaultFormat:
            return "Tệp không phải định dạng .pxvault hợp lệ hoặc phiên bản không tương thích.";
        case Case::vaultLocked:
            return "Kho mật khẩu đang khóa. Vui lòng mở khóa trước.";
        case Case::invalidCredentials:
            return "Mật khẩu chủ (hoặc tệp chìa khóa .pxkey) không chính xác.";
        case Case::decoyMatchesPrimaryPassword:
            return "Mật khẩu Mồi nhử không được trùng với Mật khẩu Thật.";
    }
    return {};
}

}  // namespace pelisk
