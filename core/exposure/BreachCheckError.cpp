#include "exposure/BreachCheckError.hpp"

namespace pelisk {

std::string BreachCheckError::errorDescription() const {
    switch (kind_) {
        case Case::transportFailed:
            return "Không thể kết nối tới dịch vụ kiểm tra rò rỉ mật khẩu: " + detail_;
        case Case::badServerResponse:
            return "Máy chủ kiểm tra rò rỉ mật khẩu trả về phản hồi không hợp lệ.";
    }
    return {};
}

}  // namespace pelisk
