// Whatever the core throws, the screens get a message in the system's words.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "base/PLXCryptoError.hpp"
#include "base/PeliskError.hpp"
#include "base/SystemError.hpp"

using namespace pelisk;

namespace {

// One case: a label for the trace, a function that throws, and the exact text expected on screen.
struct Thrown {
    const char* name;
    std::function<void()> raise;
    std::string message;
};

TEST(UserFacingMessage, EveryKindOfErrorGetsTheSystemsText) {
    // The fallback for errors whose own text must not be shown, such as a runtime_error or a
    // thrown int.
    const std::string unexpected = "Đã xảy ra lỗi không mong muốn. Vui lòng thử lại.";
    const Thrown cases[] = {
        {"own error", [] { throw PLXCryptoError::randomGenerationFailed(); },
         "Không thể khởi tạo nguồn ngẫu nhiên phần cứng (CSPRNG)."},
        {"cipher library", [] { throw SystemError::cipherUnavailable(); },
         "Thư viện mã hóa của hệ thống không thực hiện được AES-256-GCM."},
        {"memory", [] { throw std::bad_alloc(); }, "Không đủ bộ nhớ để hoàn tất thao tác."},
        {"file",
         [] {
             // The path and the code 28 reach the message, while the English word "write" does
             // not.
             throw std::filesystem::filesystem_error("write", "/home/u/v.pxvault",
                                                     std::error_code(28, std::generic_category()));
         },
         "Không thể truy cập tệp /home/u/v.pxvault (mã lỗi 28)."},
        // A library's English text may quote the input; it never reaches the screen.
        {"library text", [] { throw std::runtime_error("parse error near 'hunter2'"); }, unexpected},
        {"not an exception", [] { throw 42; }, unexpected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            // Both overloads must agree, whether given the exception itself or a pointer to it.
            EXPECT_EQ(userFacingMessage(e), c.message);
            EXPECT_EQ(userFacingMessage(std::current_exception()), c.message);
        } catch (...) {
            // The thrown int ends up here: it has no std::exception base, so only the pointer
            // overload can take it.
            EXPECT_EQ(userFacingMessage(std::current_exception()), c.message);
        }
    }
    // A null pointer holds nothing to rethrow and still gets the fallback text.
    EXPECT_EQ(userFacingMessage(std::exception_ptr()), unexpected);
}

}  // namespace
