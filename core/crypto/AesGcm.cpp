#include "crypto/AesGcm.hpp"

#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>
#include "base/SystemError.hpp"
#include "native/plx_native.h"

namespace pelisk::aesgcm {
namespace {

const EVP_CIPHER* cipher() {
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (fetched == nullptr) throw SystemError::cipherUnavailable();
    return fetched;
}

constexpr std::uint8_t zeroKey[keyLength] = {};

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The calling thread's context, set up for the cipher once; later inits pass
// no cipher and reuse it.
EVP_CIPHER_CTX* threadContext() {
    thread_local std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx = [] {
        std::unique_ptr<EVP_CIPHER_CTX, ContextFree> made(EVP_CIPHER_CTX_new());
        if (!made || EVP_CipherInit_ex2(made.get(), cipher(), zeroKey, nullptr, 1, nullptr) != 1) {
            throw SystemError::cipherUnavailable();
        }
        return made;
    }();
    return ctx.get();
}

// Keys the context for one operation and overwrites the key schedule with the
// zero key's when the operation ends, on every path.
class KeyedContext {
public:
    KeyedContext(ByteView key, ByteView nonce, int encrypt) : ctx_(threadContext()) {
        ok_ = EVP_CipherInit_ex2(ctx_, nullptr, key.data(), nonce.data(), encrypt, nullptr) == 1;
    }
    ~KeyedContext() { EVP_CipherInit_ex2(ctx_, nullptr, zeroKey, nullptr, -1, nullptr); }
    KeyedContext(const KeyedContext&) = delete;
    KeyedContext& operator=(const KeyedContext&) = delete;

    bool ok() const { return ok_; }
    EVP_CIPHER_CTX* get() const { return ctx_; }

private:
    EVP_CIPHER_CTX* ctx_;
    bool ok_;
};

// EVP takes int lengths; longer inputs go through in steps.
bool update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, ByteView in) {
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t step = std::min<std::size_t>(in.size() - done, INT_MAX / 2);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + done, &written, in.data() + done,
                             static_cast<int>(step)) != 1) {
            return false;
        }
        done += step;
    }
    return true;
}

}  // namespace

void seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
    if (key.size() != keyLength || nonce.size() != nonceLength ||
        out.size() != plaintext.size() + tagLength) {
        throw SystemError::cipherUnavailable();
    }
    KeyedContext ctx(key, nonce, 1);
    int finalLength = 0;
    const bool sealed = ctx.ok() && update(ctx.get(), nullptr, aad) &&
                        update(ctx.get(), out.data(), plaintext) &&
                        EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &finalLength) == 1 &&
                        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                                            out.data() + plaintext.size()) == 1;
    if (!sealed) {
        plx_secure_zero(out.data(), out.size());
        throw SystemError::cipherUnavailable();
    }
}

bool open(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertextAndTag,
          std::span<std::uint8_t> out) {
    if (key.size() != keyLength || nonce.size() != nonceLength || ciphertextAndTag.size() < tagLength ||
        out.size() != ciphertextAndTag.size() - tagLength) {
        return false;
    }
    const ByteView ciphertext = ciphertextAndTag.first(out.size());
    std::uint8_t tag[tagLength];
    std::memcpy(tag, ciphertextAndTag.data() + out.size(), tagLength);
    KeyedContext ctx(key, nonce, 0);
    int finalLength = 0;
    const bool opened =
        ctx.ok() && update(ctx.get(), nullptr, aad) && update(ctx.get(), out.data(), ciphertext) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out.data() + out.size(), &finalLength) == 1;
    if (!opened) plx_secure_zero(out.data(), out.size());
    return opened;
}

}  // namespace pelisk::aesgcm
