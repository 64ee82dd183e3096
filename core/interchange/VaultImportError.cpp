#include "interchange/VaultImportError.hpp"

namespace pelisk {

std::string VaultImportError::errorDescription() const {
    switch (kind_) {
        case Case::emptyInput:
            return "Tệp nhập vào không có dữ liệu.";
        case Case::unrecognizedFormat:
            return "Không nhận diện được định dạng tệp CSV/JSON.";
        case Case::inputTooLarge:
            return "Tệp nhập vào quá lớn (tối đa 64 MB).";
    }
    return {};
}

}  // namespace pelisk
