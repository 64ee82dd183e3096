#include "base/SystemError.hpp"

namespace pelisk {

std::string SystemError::errorDescription() const {
    switch (kind_) {
        case Case::cipherUnavailable:
            return "Thư viện mã hóa của hệ thống không thực hiện được AES-256-GCM.";
    }
    return {};
}

}  // namespace pelisk
