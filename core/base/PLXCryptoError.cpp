#include "base/PLXCryptoError.hpp"

namespace pelisk {

std::string PLXCryptoError::errorDescription() const {
    switch (kind_) {
        case Case::argon2Failed:
            return "Lỗi dẫn xuất khóa Argon2id (mã " + std::to_string(a_) + ").";
        case Case::shareThresholdNotMet:
            return "Cần ít nhất " + std::to_string(a_) + " phiếu cứu hộ hợp lệ (hiện có " +
                   std::to_string(b_) + ").";
        case Case::keyWiped:
            return "Khóa bảo mật đã được xóa khỏi bộ nhớ RAM.";
        case Case::randomGenerationFailed:
            return "Không thể khởi tạo nguồn ngẫu nhiên phần cứng (CSPRNG).";
        case Case::invalidNonce:
            return "Nonce mã hóa không hợp lệ.";
        case Case::authenticationFailed:
            return "Sai mật khẩu hoặc dữ liệu đã bị can thiệp trái phép.";
        case Case::corruptedPadding:
            return "Cấu trúc khối giải mã không toàn vẹn.";
        case Case::invalidShareFormat:
            return "Mã phiếu khôi phục không đúng định dạng hoặc sai mã kiểm tra.";
        case Case::duplicateShareIndex:
            return "Hai phiếu cứu hộ bị trùng số thứ tự.";
        case Case::mismatchedShareLengths:
            return "Các phiếu cứu hộ không thuộc cùng một bộ khóa.";
    }
    return {};
}

}  // namespace pelisk
