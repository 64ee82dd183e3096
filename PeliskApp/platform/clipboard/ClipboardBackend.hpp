#pragma once
// Where a concealed copy goes. The text stays in the caller's self-wiping
// buffer; the back end reads it from there whenever another program pastes.
#include <string>

#include "crypto/SecureBytes.hpp"

namespace pelisk {

class ClipboardBackend {
public:
    virtual ~ClipboardBackend();
    // Replaces the clipboard with the text and the concealment markers.
    virtual void putConcealed(const SecureBytesRef& text) = 0;
    // Whether the clipboard still holds exactly this text, whoever serves it
    // now (clipboard managers take the selection over with the same content).
    virtual bool holds(const SecureBytes& text) = 0;
    virtual void clear() = 0;
    // Whether a clipboard manager is running (it may keep copies of its own).
    virtual bool managerPresent() { return false; }
};

// Test double: a clipboard as a string another program can overwrite.
class FakeClipboardBackend final : public ClipboardBackend {
public:
    void putConcealed(const SecureBytesRef& text) override;
    bool holds(const SecureBytes& text) override;
    void clear() override;
    bool managerPresent() override { return manager; }

    // Another program copies something.
    void copyFromOtherProgram(std::string text) {
        content = std::move(text);
        concealed = false;
    }

    std::string content;
    bool concealed = false;
    int clears = 0;
    bool manager = false;
};

}  // namespace pelisk
