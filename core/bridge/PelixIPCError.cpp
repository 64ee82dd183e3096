#include "bridge/PelixIPCError.hpp"

namespace pelisk {

std::string PelixIPCError::errorDescription() const {
    switch (kind_) {
        case Case::appNotRunning:
            return "Không kết nối được tới ứng dụng Pelisk đang chạy (" + payload_ +
                   "). Hãy mở Pelisk và bật cầu nối CLI `pelix` trong Cài đặt Bảo mật.";
        case Case::unauthorizedClientBinary:
            return "Từ chối truy cập IPC: Tiến trình gọi không phải công cụ pelix hợp lệ (" + payload_ + ").";
        case Case::socketPathTooLong:
            return "Đường dẫn Unix Socket vượt quá giới hạn hệ thống.";
        case Case::peerUIDMismatch:
            return "Từ chối truy cập IPC: Tiến trình gọi không thuộc cùng tài khoản người dùng.";
        case Case::malformedPayload:
            return "Dữ liệu phản hồi IPC không hợp lệ.";
        case Case::peerChanged:
            return "Từ chối truy cập IPC: Tiến trình gọi đã thay đổi trong khi gửi yêu cầu.";
        case Case::tooManyPending:
            return "Từ chối truy cập IPC: Tiến trình gọi đã có quá nhiều yêu cầu đang chờ phê duyệt.";
    }
    return {};
}

}  // namespace pelisk
