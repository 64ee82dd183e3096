#pragma once
// Failures of the exposure check: the request never completed, or the answer
// was not a usable range response.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class BreachCheckError final : public PeliskError {
public:
    enum class Case { transportFailed, badServerResponse };

    // No answer at all: no network, time-out, TLS failure. detail is the
    // transport's own wording.
    static BreachCheckError transportFailed(std::string detail) {
        return BreachCheckError(Case::transportFailed, std::move(detail));
    }
    // An answer other than status 200 with a UTF-8 body.
    static BreachCheckError badServerResponse() { return BreachCheckError(Case::badServerResponse, {}); }

    Case kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

    std::string errorDescription() const override;

    friend bool operator==(const BreachCheckError& l, const BreachCheckError& r) {
        return l.kind_ == r.kind_ && l.detail_ == r.detail_;
    }

private:
    BreachCheckError(Case kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Case kind_;
    std::string detail_;
};

}  // namespace pelisk
