#include "platform/clock/FakeContinuousTimer.hpp"

namespace pelisk {

void FakeContinuousTimer::fire() {
    if (active_) emit timeout();
}

}  // namespace pelisk
