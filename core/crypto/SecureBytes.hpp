#pragma once
// The one container for key material. Its storage is whole pages of its own,
// zeroed, pinned in RAM when the system allows, zeroed again and freed on wipe
// or destruction; every read after a wipe throws keyWiped. Shared by reference
// (SecureBytesRef); never copied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/Bytes.hpp"
#include "crypto/PLXCryptoError.hpp"

namespace pelisk {

class SecureBytes;
using SecureBytesRef = std::shared_ptr<SecureBytes>;

class SecureBytes final {
    struct Token {};

public:
    static SecureBytesRef fromBytes(ByteView bytes);
    static SecureBytesRef fromData(const Bytes& data) { return fromBytes(data); }
    // UTF-8 bytes as they are, no normalisation.
    static SecureBytesRef fromUtf8(std::string_view text) { return fromBytes(asBytes(text)); }
    // count bytes from the system generator; throws randomGenerationFailed.
    static SecureBytesRef generatingRandom(std::size_t count);

    SecureBytes(Token, std::size_t count);
    ~SecureBytes();
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    std::size_t count() const { return count_; }
    bool isWiped() const;
    // Whether the storage is pinned in RAM (false once wiped).
    bool isLockedInRAM() const;

    // Runs body on a read-only view of the bytes while the buffer's lock is
    // held. The body must not touch this buffer again, nor keep the view.
    template <typename Body>
    auto withUnsafeBytes(Body&& body) const -> std::invoke_result_t<Body, ByteView> {
        std::lock_guard<std::mutex> guard(lock_);
        if (pointer_ == nullptr) throw PLXCryptoError::keyWiped();
        return std::forward<Body>(body)(ByteView(pointer_, count_));
    }

    Bytes copyData() const;
    void wipe() noexcept;

private:
    mutable std::mutex lock_;
    std::uint8_t* pointer_ = nullptr;
    std::size_t capacity_ = 0;  // whole pages, at least one
    bool isLockedInRAM_ = false;
    std::size_t count_;
};

}  // namespace pelisk
