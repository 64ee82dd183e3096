// Secret bytes must not outlive their use in freed heap blocks: every block
// the calling thread frees while a FreedBlockRecorder is alive is copied
// aside, and the tests look for the secret in those copies.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/SystemRandom.hpp"
#include "crypto/PasswordGenerator.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "crypto/TOTPGenerator.hpp"
#include "crypto/VaultCrypto.hpp"
#include "native/plx_native.h"

namespace {

// Freed blocks of the recording thread, each as a length and its bytes.
constexpr std::size_t arenaSize = 1 << 22;
unsigned char arena[arenaSize];
std::size_t arenaUsed = 0;
bool arenaFull = false;
thread_local bool recording = false;

void record(void* block, std::size_t size) {
    if (!recording || block == nullptr) return;
    if (arenaUsed + sizeof size + size > arenaSize) {
        arenaFull = true;
        return;
    }
    std::memcpy(arena + arenaUsed, &size, sizeof size);
    std::memcpy(arena + arenaUsed + sizeof size, block, size);
    arenaUsed += sizeof size + size;
}

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block, std::size_t size) {
    record(block, size);
    std::free(block);
}

class FreedBlockRecorder {
public:
    FreedBlockRecorder() {
        arenaUsed = 0;
        arenaFull = false;
        recording = true;
    }
    ~FreedBlockRecorder() {
        recording = false;
        plx_secure_zero(arena, arenaUsed);
        arenaUsed = 0;
    }
    FreedBlockRecorder(const FreedBlockRecorder&) = delete;
    FreedBlockRecorder& operator=(const FreedBlockRecorder&) = delete;

    // Stops recording; the copies stay until the recorder goes.
    void stop() { recording = false; }

    // The number of recorded blocks that hold needle.
    int blocksHolding(std::string_view needle) const { return blocksHoldingSpread(needle, 1); }

    // The same with the needle's bytes `stride` bytes apart, as the characters
    // of short strings lie in the freed storage of a vector of strings.
    int blocksHoldingSpread(std::string_view needle, std::size_t stride) const {
        EXPECT_FALSE(arenaFull);
        int found = 0;
        for (std::size_t at = 0; at < arenaUsed;) {
            std::size_t size = 0;
            std::memcpy(&size, arena + at, sizeof size);
            const unsigned char* block = arena + at + sizeof size;
            const std::size_t span = (needle.size() - 1) * stride + 1;
            for (std::size_t start = 0; start + span <= size; ++start) {
                std::size_t k = 0;
                while (k < needle.size() &&
                       block[start + k * stride] == static_cast<unsigned char>(needle[k]))
                    ++k;
                if (k == needle.size()) {
                    ++found;
                    break;
                }
            }
            at += sizeof size + size;
        }
        return found;
    }
};

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete[](void* block) noexcept {
    release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete(void* block, std::size_t size) noexcept {
    release(block, size);
}
void operator delete[](void* block, std::size_t size) noexcept {
    release(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block, block ? malloc_usable_size(block) : 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block, block ? malloc_usable_size(block) : 0);
}

namespace pelisk {
namespace {

namespace sss = ShamirSecretSharing;

TEST(FreedMemory, RecorderSeesAnUnwipedCopy) {
    FreedBlockRecorder recorder;
    {
        std::string copy(40, 'x');
        copy.replace(3, 12, "needle-12345");
    }
    recorder.stop();
    EXPECT_EQ(recorder.blocksHolding("needle-12345"), 1);
}

TEST(FreedMemory, TotpKeyParsing) {
    const std::string key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBV";
    const std::string lowerKey = "gezdgnbvgy3tqojqgezdgnbvgy3tqojqgezdgnbv";
    const std::string bare = "  " + key + "\n";
    const std::string address = "otpauth://totp/x?secret=" + key + "&digits=8";
    {
        FreedBlockRecorder recorder;
        { const TOTPConfig config = TOTPGenerator::parse(bare); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(key.substr(0, 24)), 0);
        EXPECT_EQ(recorder.blocksHolding(lowerKey.substr(0, 24)), 0);
    }
    {
        // Recognising the scheme copies nothing of the key in another case.
        FreedBlockRecorder recorder;
        { const TOTPConfig config = TOTPGenerator::parse(address); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(lowerKey.substr(0, 24)), 0);
    }
}

TEST(FreedMemory, RecoveryCodes) {
    Bytes payload(32);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0xA0 + i);
    const sss::Share share{1, 2, 3, payload};
    const std::string grouped = "A4A5-A6A7-A8A9";
    const std::string joined = "A4A5A6A7A8A9";
    std::string code;
    {
        FreedBlockRecorder recorder;
        code = share.encodedString();
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(grouped), 0);
        EXPECT_EQ(recorder.blocksHolding(joined), 0);
    }
    ASSERT_NE(code.find(grouped), std::string::npos);
    std::string lower = "\n " + code + " \n";
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    {
        FreedBlockRecorder recorder;
        { const sss::Share decoded = sss::decode(lower); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(grouped), 0);
        EXPECT_EQ(recorder.blocksHolding(joined), 0);
    }
    {
        const std::string hex = " " + sss::hexEncodedString(payload) + " ";
        FreedBlockRecorder recorder;
        { const auto bytes = sss::bytesFromHexString(hex); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding("a4a5a6a7a8a9"), 0);
    }
}

TEST(FreedMemory, GeneratedPassphrase) {
    for (int round = 0; round < 20; ++round) {
        std::string phrase;
        FreedBlockRecorder recorder;
        phrase = PasswordGenerator::generatePassphrase(12, "-", true, true);
        recorder.stop();
        // Any two neighbouring words of the result.
        const std::size_t first = phrase.find('-');
        const std::size_t second = phrase.find('-', first + 1);
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(recorder.blocksHolding(phrase.substr(0, second)), 0) << round;
        secureWipe(phrase);
    }
}

TEST(FreedMemory, StrengthOfAPassword) {
    const std::string password = "Correct-Horse-Battery-Staple-7";
    FreedBlockRecorder recorder;
    { const auto assessment = PasswordGenerator::assessStrength(password); }
    recorder.stop();
    for (const std::string_view piece : {"Correct", "Horse", "correct-horse"}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(recorder.blocksHolding(piece), 0);
        // Each character is a short string of its own.
        EXPECT_EQ(recorder.blocksHoldingSpread(piece, sizeof(std::string)), 0);
    }
}

TEST(FreedMemory, SealingAndOpening) {
    const auto key = SecureBytes::fromBytes(Bytes(32, 0x33));
    const std::string record = "{\"password\":\"hunter2-hunter2-hunter2\"}";
    const std::string_view needle = "hunter2-hunter2";
    for (const std::optional<std::int64_t> block :
         {std::optional<std::int64_t>(1024), std::optional<std::int64_t>()}) {
        SCOPED_TRACE(block.value_or(0));
        AESGCMSealedBox box;
        {
            FreedBlockRecorder recorder;
            box = VaultCrypto::encryptAESGCM(asBytes(record), *key, {}, block);
            recorder.stop();
            EXPECT_EQ(recorder.blocksHolding(needle), 0);
        }
        {
            FreedBlockRecorder recorder;
            Bytes opened =
                VaultCrypto::decryptAESGCM(box.nonce, box.ciphertextAndTag, *key, {}, block.has_value());
            recorder.stop();
            EXPECT_EQ(asText(opened), record);
            EXPECT_EQ(recorder.blocksHolding(needle), 0);
            secureWipe(opened);
        }
        {
            // A generator that fails after the message was laid out.
            ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
            FreedBlockRecorder recorder;
            EXPECT_THROW(VaultCrypto::encryptAESGCM(asBytes(record), *key, {}, block), PLXCryptoError);
            recorder.stop();
            EXPECT_EQ(recorder.blocksHolding(needle), 0);
        }
    }
}

}  // namespace
}  // namespace pelisk
