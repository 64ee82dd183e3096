// What the cryptography leaves in freed heap blocks (tests/support/FreedBlocks.hpp).
#include <string>
#include <string_view>

#include "base/SystemRandom.hpp"
#include "crypto/PasswordGenerator.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "crypto/TOTPGenerator.hpp"
#include "crypto/VaultCrypto.hpp"
#include "native/plx_native.h"
#include "tests/support/FreedBlocks.hpp"

namespace pelisk {
namespace {

namespace sss = ShamirSecretSharing;
using testing::FreedBlockRecorder;

// Shows that the recorder can find something at all. The zero counts in the other tests mean
// something only because this one gets a hit for text that was freed without a wipe.
TEST(FreedMemory, RecorderSeesAnUnwipedCopy) {
    FreedBlockRecorder recorder;
    {
        // Forty characters do not fit in the string's inline buffer, so the text lies in a heap
        // block. Swapping twelve characters for twelve keeps the length, so nothing is reallocated
        // and exactly one block is expected.
        std::string copy(40, 'x');
        copy.replace(3, 12, "needle-12345");
    }
    recorder.stop();
    EXPECT_EQ(recorder.blocksHolding("needle-12345"), 1);
}

TEST(FreedMemory, TotpKeyParsing) {
    const std::string key = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBV";
    const std::string lowerKey = "gezdgnbvgy3tqojqgezdgnbvgy3tqojqgezdgnbv";
    // The inputs are built before a recorder starts and outlive it, so freeing them is not counted
    // against the parser.
    const std::string bare = "  " + key + "\n";
    const std::string address = "otpauth://totp/x?secret=" + key + "&digits=8";
    {
        FreedBlockRecorder recorder;
        { const TOTPConfig config = TOTPGenerator::parse(bare); }
        recorder.stop();
        // A prefix of 24 characters is enough to catch a partly filled or truncated copy, not just
        // one of the whole key.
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
    // The payload counts up from 0xA0 to 0xBF, so the markers below are its bytes 4 to 9 in hex,
    // once with group hyphens and once without.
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
    // Proves that the marker really occurs in the code; otherwise the zero counts above would pass
    // for any text.
    ASSERT_NE(code.find(grouped), std::string::npos);
    std::string lower = "\n " + code + " \n";
    // The input is now lower case while both markers are upper case, so a hit while decoding would
    // be a copy that the decoder had converted itself.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    {
        FreedBlockRecorder recorder;
        { const sss::Share decoded = sss::decode(lower); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding(grouped), 0);
        EXPECT_EQ(recorder.blocksHolding(joined), 0);
    }
    {
        // Joining the padding creates temporaries holding the hex text. They are gone before the
        // recorder starts.
        const std::string hex = " " + sss::hexEncodedString(payload) + " ";
        FreedBlockRecorder recorder;
        { const auto bytes = sss::bytesFromHexString(hex); }
        recorder.stop();
        EXPECT_EQ(recorder.blocksHolding("a4a5a6a7a8a9"), 0);
    }
}

TEST(FreedMemory, GeneratedPassphrase) {
    // The words differ on each call, so several rounds give different lengths and allocation
    // patterns a chance to show a leftover.
    for (int round = 0; round < 20; ++round) {
        // Declared outside the recorded part so that the result is still alive when recording
        // stops; just the generator's working copies can be found.
        std::string phrase;
        FreedBlockRecorder recorder;
        phrase = PasswordGenerator::generatePassphrase(12, "-", true, true);
        recorder.stop();
        // Any two neighbouring words of the result.
        const std::size_t first = phrase.find('-');
        // For "Abc-Defg-Hi" the hyphens are at 3 and 8, and the text searched for is "Abc-Defg".
        // The assertion matters because npos would make substr take the whole phrase.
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
    // The lower-case piece catches a copy folded for a dictionary or pattern comparison. The
    // spread search looks for the characters one std::string apart, as they lie in an array of
    // one-character strings with inline storage.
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
    // Runs everything with a block size of 1024 and with none. Opening is told by has_value()
    // which of the two layouts was sealed.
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
            // The opened text is a legitimate result, so it stays alive until recording has
            // stopped and is wiped afterwards.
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
            // The exception leaves by another route than a normal return, and buffers freed while
            // unwinding must be wiped too.
            FreedBlockRecorder recorder;
            EXPECT_THROW(VaultCrypto::encryptAESGCM(asBytes(record), *key, {}, block), PLXCryptoError);
            recorder.stop();
            EXPECT_EQ(recorder.blocksHolding(needle), 0);
        }
    }
}

}  // namespace
}  // namespace pelisk
