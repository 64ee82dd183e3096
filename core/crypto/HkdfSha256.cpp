// The low-level SHA-256 interface lets a keyed HMAC state be saved and copied
// as a plain structure, which the EVP interface can only do with allocations.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "crypto/HkdfSha256.hpp"

#include <openssl/sha.h>

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "crypto/ScopedWipe.hpp"

namespace pelisk {
namespace {

constexpr std::size_t blockLength = 64;

// HMAC-SHA256 after the key has been absorbed: the SHA-256 states that have
// hashed key ^ ipad and key ^ opad.
struct KeyedMac {
    SHA256_CTX inner;
    SHA256_CTX outer;
};
static_assert(std::is_trivially_copyable_v<KeyedMac>);

void keyMac(ByteView key, KeyedMac& mac) {
    std::uint8_t block[blockLength] = {};
    std::uint8_t pad[blockLength];
    ScopedWipe wipeBlock(block, sizeof block);
    ScopedWipe wipePad(pad, sizeof pad);
    if (key.size() > blockLength) {
        SHA256(key.data(), key.size(), block);
    } else if (!key.empty()) {
        std::memcpy(block, key.data(), key.size());
    }
    for (std::size_t i = 0; i < blockLength; ++i) pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
    SHA256_Init(&mac.inner);
    SHA256_Update(&mac.inner, pad, blockLength);
    for (std::size_t i = 0; i < blockLength; ++i) pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
    SHA256_Init(&mac.outer);
    SHA256_Update(&mac.outer, pad, blockLength);
}

// One HMAC computation started from a keyed state held elsewhere.
class MacRun {
public:
    explicit MacRun(const KeyedMac& mac) : mac_(mac), ctx_(mac.inner) {}
    ~MacRun() { plx_secure_zero(&ctx_, sizeof ctx_); }
    MacRun(const MacRun&) = delete;
    MacRun& operator=(const MacRun&) = delete;

    void update(ByteView part) {
        if (!part.empty()) SHA256_Update(&ctx_, part.data(), part.size());
    }
    void finish(std::uint8_t (&out)[32]) {
        std::uint8_t innerHash[SHA256_DIGEST_LENGTH];
        ScopedWipe wipeInner(innerHash, sizeof innerHash);
        SHA256_Final(innerHash, &ctx_);
        ctx_ = mac_.outer;
        SHA256_Update(&ctx_, innerHash, sizeof innerHash);
        SHA256_Final(out, &ctx_);
    }

private:
    const KeyedMac& mac_;
    SHA256_CTX ctx_;
};

}  // namespace

void hmacSha256(ByteView key, std::initializer_list<ByteView> messageParts, std::uint8_t (&out)[32]) {
    KeyedMac mac;
    ScopedWipe wipeMac(&mac, sizeof mac);
    keyMac(key, mac);
    MacRun run(mac);
    for (ByteView part : messageParts) run.update(part);
    run.finish(out);
}

HkdfSha256::HkdfSha256(ByteView salt, ByteView inputKeyMaterial) {
    std::uint8_t prk[hashLength];
    KeyedMac mac;
    ScopedWipe wipePrk(prk, sizeof prk);
    ScopedWipe wipeMac(&mac, sizeof mac);
    hmacSha256(salt, {inputKeyMaterial}, prk);
    keyMac(ByteView(prk, sizeof prk), mac);
    keyedMac_ = SecureBytes::fromBytes(ByteView(reinterpret_cast<const std::uint8_t*>(&mac), sizeof mac));
}

void HkdfSha256::expand(std::initializer_list<ByteView> infoParts, std::span<std::uint8_t> out) const {
    if (out.size() > maxOutputLength) throw std::length_error("HKDF output too long");
    keyedMac_->withUnsafeBytes([&](ByteView state) {
        KeyedMac mac;
        std::uint8_t block[hashLength];
        ScopedWipe wipeMac(&mac, sizeof mac);
        ScopedWipe wipeBlock(block, sizeof block);
        std::memcpy(&mac, state.data(), sizeof mac);

        std::size_t done = 0;
        std::uint8_t counter = 1;
        while (done < out.size()) {
            // T(i) = HMAC(PRK, T(i-1) | info | i), T(0) empty.
            MacRun run(mac);
            if (counter > 1) run.update(ByteView(block, sizeof block));
            for (ByteView part : infoParts) run.update(part);
            run.update(ByteView(&counter, 1));
            run.finish(block);

            const std::size_t take = std::min(hashLength, out.size() - done);
            std::memcpy(out.data() + done, block, take);
            done += take;
            ++counter;
        }
    });
}

}  // namespace pelisk
