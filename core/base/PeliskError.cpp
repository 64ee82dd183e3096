#include "base/PeliskError.hpp"

#include <filesystem>
#include <new>

namespace pelisk {
namespace {
constexpr const char* unexpectedText = "Đã xảy ra lỗi không mong muốn. Vui lòng thử lại.";
}  // namespace

const char* PeliskError::what() const noexcept {
    try {
        whatCache_ = errorDescription();
    } catch (...) {
        return "PeliskError";
    }
    return whatCache_.c_str();
}

std::string userFacingMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const PeliskError*>(&error)) return own->errorDescription();
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return "Không đủ bộ nhớ để hoàn tất thao tác.";
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const std::string where = file->path1().empty() ? "" : " " + file->path1().string();
        return "Không thể truy cập tệp" + where + " (mã lỗi " + std::to_string(file->code().value()) + ").";
    }
    return unexpectedText;
}

std::string userFacingMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userFacingMessage(e);
    } catch (...) {
    }
    return unexpectedText;
}

}  // namespace pelisk
