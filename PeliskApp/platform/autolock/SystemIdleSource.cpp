#include "platform/autolock/SystemIdleSource.hpp"

namespace pelisk {

SystemIdleSource::~SystemIdleSource() = default;

}  // namespace pelisk
