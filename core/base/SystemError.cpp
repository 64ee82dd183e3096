#include "base/SystemError.hpp"

namespace pelisk {

std::string SystemError::errorDescription() const {
    const std::string code = " (mã lỗi " + std::to_string(errorNumber_) + ").";
    switch (kind_) {
        case Case::fileWriteFailed:
            return "Không thể ghi tệp " + path_.string() + code;
        case Case::folderCreationFailed:
            return "Không thể tạo thư mục " + path_.string() + code;
        case Case::folderNotPrivate:
            return "Thư mục " + path_.string() + " không phải thư mục riêng của người dùng hiện tại.";
        case Case::cipherUnavailable:
            return "Thư viện mã hóa của hệ thống không thực hiện được AES-256-GCM.";
    }
    return {};
}

}  // namespace pelisk
