#pragma once
// The fingerprint check: a prompt that shows the caller's reason while the
// reader waits for a finger. Calls return at once; the completion runs later
// on the GUI thread, exactly once.
#include <functional>
#include <string>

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
};

}  // namespace pelisk
