#include "platform/clipboard/ClipboardBackend.hpp"

namespace pelisk {

ClipboardBackend::~ClipboardBackend() = default;

void FakeClipboardBackend::putConcealed(const SecureBytesRef& text) {
    content = text->withUnsafeBytes([](ByteView bytes) { return std::string(asText(bytes)); });
    concealed = true;
}

bool FakeClipboardBackend::holds(const SecureBytes& text) {
    return text.withUnsafeBytes([&](ByteView bytes) { return content == asText(bytes); });
}

void FakeClipboardBackend::clear() {
    content.clear();
    concealed = false;
    ++clears;
}

}  // namespace pelisk
