#pragma once
// The fingerprint check: a prompt that shows the caller's reason while the
// reader waits for a finger. Calls return at once; the completion runs later
// on the GUI thread, exactly once.
#include <QObject>

#include <functional>
#include <string>

#include "bridge/ApprovalPrompt.hpp"

namespace pelisk {

struct FingerprintOutcome {
    enum class Kind {
        matched,      // an enrolled finger matched
        unavailable,  // no reader, no enrolled finger, reader busy or unreachable
        failed,       // no match, or the reader gave up
        cancelled,    // the user closed the prompt
    };
    Kind kind = Kind::failed;
    // Why it did not match, in the system's words; empty when nothing is known.
    std::string text;
    // SHA-256 of the enrolled finger list at the time of the check (on
    // matched): changes whenever a finger is added or removed.
    std::string enrolledSetDigest;
};

class FingerprintReader {
public:
    virtual ~FingerprintReader() = default;

    // Whether a reader with at least one enrolled finger is there; shows nothing.
    virtual void checkAvailability(std::function<void(bool usable)> done) = 0;
    // One check with a prompt showing reason.
    virtual void verify(const std::string& reason, std::function<void(FingerprintOutcome)> done) = 0;
    // The same for a command-line request's approval: its item and requester
    // in fields of their own; closed (done then reports cancelled) when
    // withdrawOn is destroyed first.
    virtual void verifyApproval(const ApprovalPrompt& prompt, const QObject* withdrawOn,
                                std::function<void(FingerprintOutcome)> done) {
        (void)withdrawOn;
        verify(prompt.reason, std::move(done));
    }
};

}  // namespace pelisk
