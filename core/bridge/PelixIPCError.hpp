#pragma once
// Errors of the command-line bridge. The message is what the tool prints and
// what the desktop program sends back in a refusal.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class PelixIPCError final : public PeliskError {
public:
    enum class Case {
        appNotRunning,             // payload: detail such as "connect errno 2"
        unauthorizedClientBinary,  // payload: the refused peer's executable path
        socketPathTooLong,
        peerUIDMismatch,
        malformedPayload,
        peerChanged,     // the peer's executable or process changed during the exchange
        tooManyPending,  // the peer already has as many approvals waiting as it may
    };

    static PelixIPCError appNotRunning(std::string detail) {
        return PelixIPCError(Case::appNotRunning, std::move(detail));
    }
    static PelixIPCError unauthorizedClientBinary(std::string path) {
        return PelixIPCError(Case::unauthorizedClientBinary, std::move(path));
    }
    static PelixIPCError socketPathTooLong() { return PelixIPCError(Case::socketPathTooLong); }
    static PelixIPCError peerUIDMismatch() { return PelixIPCError(Case::peerUIDMismatch); }
    static PelixIPCError malformedPayload() { return PelixIPCError(Case::malformedPayload); }
    static PelixIPCError peerChanged() { return PelixIPCError(Case::peerChanged); }
    static PelixIPCError tooManyPending() { return PelixIPCError(Case::tooManyPending); }

    Case kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    std::string errorDescription() const override;

    friend bool operator==(const PelixIPCError& l, const PelixIPCError& r) {
        return l.kind_ == r.kind_ && l.payload_ == r.payload_;
    }

private:
    explicit PelixIPCError(Case kind, std::string payload = {}) : kind_(kind), payload_(std::move(payload)) {}
    Case kind_;
    std::string payload_;
};

}  // namespace pelisk
