#include "platform/autolock/SessionEventSource.hpp"

namespace pelisk {

SessionEventSource::~SessionEventSource() = default;

}  // namespace pelisk
