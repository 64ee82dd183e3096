#include "base/Date.hpp"

#include <chrono>

namespace pelisk {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
}

}  // namespace pelisk
