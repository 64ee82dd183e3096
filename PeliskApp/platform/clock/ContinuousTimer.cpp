#include "platform/clock/ContinuousTimer.hpp"

namespace pelisk {

ContinuousTimer::~ContinuousTimer() = default;

}  // namespace pelisk
