#pragma once
// The one network request of the system: the exposure check's HTTPS query to
// the breached-password range service. Only the five-digit hash prefix is
// sent (see exposure/BreachCheckHelper.hpp for the exchange); nothing is
// cached, logged or retried.
#include <cstdint>
#include <future>
#include <string>
#include <string_view>

#include "exposure/BreachCheckHelper.hpp"

namespace pelisk::OnlineBreachCheckService {

struct Endpoint {
    std::string serviceURL{BreachCheckHelper::defaultServiceURL};
    std::string caFile;  // empty: the system's trusted certificates
    long timeoutSeconds = BreachCheckHelper::requestTimeoutSeconds;
};

// How often the password occurs in the breach corpus (0: never seen). Blocks
// until the answer is in. Throws BreachCheckError: transportFailed when no
// answer came (no network, time-out, TLS failure), badServerResponse for a
// status other than 200 or a body that is not UTF-8.
std::int64_t checkPasswordExposure(std::string_view password, const Endpoint& endpoint = {});

// The same on a thread of its own; the future carries the count or the error.
// Dropping the future does not wait for the request, which ends on its own
// (at the latest at the time-out). The password copy is wiped when the check ends.
std::future<std::int64_t> checkPasswordExposureAsync(std::string password, Endpoint endpoint = {});

}  // namespace pelisk::OnlineBreachCheckService
