#include "platform/terminal/OneClickSSHError.hpp"

namespace pelisk {

OneClickSSHError OneClickSSHError::unsafeValue(Field field) {
    return {Case::unsafeValue, field, {}};
}

OneClickSSHError OneClickSSHError::scriptNotWritten(std::string detail) {
    return {Case::scriptNotWritten, Field::host, std::move(detail)};
}

OneClickSSHError OneClickSSHError::terminalNotOpened(std::string command) {
    return {Case::terminalNotOpened, Field::host, std::move(command)};
}

std::string OneClickSSHError::errorDescription() const {
    switch (case_) {
        case Case::unsafeValue: {
            const char* name = field_ == Field::host       ? "Máy chủ"
                               : field_ == Field::username ? "Tên người dùng"
                                                           : "Máy trung gian (jump host)";
            return std::string("Không mở kết nối SSH: ") + name +
                   " không được bắt đầu bằng dấu \"-\" hay chứa khoảng trắng hoặc ký tự điều khiển.";
        }
        case Case::scriptNotWritten:
            return "Không ghi được tệp lệnh kết nối SSH: " + detail_;
        case Case::terminalNotOpened:
            return "Không mở được cửa sổ dòng lệnh \"" + detail_ + "\" để kết nối SSH.";
    }
    return {};
}

}  // namespace pelisk
