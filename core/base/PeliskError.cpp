#include "base/PeliskError.hpp"

namespace pelisk {

const char* PeliskError::what() const noexcept {
    try {
        whatCache_ = errorDescription();
    } catch (...) {
        return "PeliskError";
    }
    return whatCache_.c_str();
}

}  // namespace pelisk
