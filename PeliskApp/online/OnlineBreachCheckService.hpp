#pragma once
// The one network request of the system: the exposure check's HTTPS query to
// the breached-password range service. Only the five-digit hash prefix is
// sent (see exposure/BreachCheckHelper.hpp for the exchange); nothing is
// cached, logged or retried.
#include <cstdint>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "exposure/BreachCheckHelper.hpp"

namespace pelisk::OnlineBreachCheckService {

struct Endpoint {
    std::string serviceURL{BreachCheckHelper::defaultServiceURL};
    std::string caFile;  // empty: the system's trusted certificates
    long timeoutSeconds = BreachCheckHelper::requestTimeoutSeconds;
};

// How often the password occurs in the breach corpus (0: never seen). Blocks
// until the answer is in or stop is requested. Throws BreachCheckError:
// transportFailed when no answer came (no network, time-out, TLS failure,
// stopped), badServerResponse for a status other than 200, a body that is not
// UTF-8 or one longer than BreachCheckHelper::responseCapBytes.
std::int64_t checkPasswordExposure(std::string_view password, const Endpoint& endpoint = {},
                                   std::stop_token stop = {});

// The same, or nothing when no count came back (any of those errors).
std::optional<std::int64_t> exposureCountIfAnswered(std::string_view password, const Endpoint& endpoint = {});

// One check on a thread of its own. get() waits for the count or the error.
// Dropping it (or cancel()) stops the request at once and joins the thread,
// so no request outlives its owner. The password copy is wiped when the
// check ends.
class PendingExposureCheck {
public:
    PendingExposureCheck(std::string password, Endpoint endpoint);
    ~PendingExposureCheck() { cancel(); }
    PendingExposureCheck(PendingExposureCheck&&) noexcept = default;
    PendingExposureCheck& operator=(PendingExposureCheck&&) = delete;

    std::int64_t get() { return result_.get(); }
    std::future<std::int64_t>& future() { return result_; }
    // Stops the request (its result becomes transportFailed) and waits for its thread.
    void cancel();

private:
    std::future<std::int64_t> result_;
    std::jthread worker_;
};

PendingExposureCheck checkPasswordExposureAsync(std::string password, Endpoint endpoint = {});

}  // namespace pelisk::OnlineBreachCheckService
