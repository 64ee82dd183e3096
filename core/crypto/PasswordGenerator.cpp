#include "crypto/PasswordGenerator.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/SystemRandom.hpp"
#include "crypto/PLXCryptoError.hpp"
#include "crypto/ScopedWipe.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

namespace {

constexpr std::string_view lowerFull = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view lowerSafe = "abcdefghijkmnopqrstuvwxyz";
constexpr std::string_view upperFull = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view upperSafe = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view digitsFull = "0123456789";
constexpr std::string_view digitsSafe = "23456789";
constexpr std::string_view symbolsSet = "!@#$%^&*()-_=+[]{};:,.<>?";

constexpr std::string_view commonFragments[] = {"123456", "password", "qwerty",
                                                "admin",  "iloveyou", "111111"};

std::uint32_t drawWord() {
    std::uint8_t bytes[4];
    if (!systemRandomBytes(bytes, sizeof bytes)) throw PLXCryptoError::randomGenerationFailed();
    std::uint32_t r;
    std::memcpy(&r, bytes, sizeof r);
    plx_secure_zero(bytes, sizeof bytes);
    return r;
}

char pick(std::string_view set) {
    return set[PasswordGenerator::uniformRandomIndex(static_cast<std::uint32_t>(set.size()))];
}

}  // namespace

PasswordRecipe::PasswordRecipe(std::int64_t length_, bool includeLowercase_, bool includeUppercase_,
                               bool includeDigits_, bool includeSymbols_, bool excludeAmbiguous_)
    : length(std::clamp<std::int64_t>(length_, 4, 128)),
      includeLowercase(includeLowercase_),
      includeUppercase(includeUppercase_),
      includeDigits(includeDigits_),
      includeSymbols(includeSymbols_),
      excludeAmbiguous(excludeAmbiguous_) {}

namespace PasswordGenerator {

std::uint32_t uniformRandomIndex(std::uint32_t upperBound) {
    if (upperBound == 0) throw std::invalid_argument("uniformRandomIndex needs a bound of at least 1");
    if (upperBound == 1) return 0;
    // The largest multiple of the bound that fits: draws at or above it would
    // favour the low indexes, so they are drawn again.
    const std::uint32_t limit = upperBound * (0xFFFFFFFFu / upperBound);
    for (;;) {
        const std::uint32_t r = drawWord();
        if (r < limit) return r % upperBound;
    }
}

std::string generatePassword(const PasswordRecipe& recipe) {
    std::vector<std::string_view> sets;
    if (recipe.includeLowercase) sets.push_back(recipe.excludeAmbiguous ? lowerSafe : lowerFull);
    if (recipe.includeUppercase) sets.push_back(recipe.excludeAmbiguous ? upperSafe : upperFull);
    if (recipe.includeDigits) sets.push_back(recipe.excludeAmbiguous ? digitsSafe : digitsFull);
    if (recipe.includeSymbols) sets.push_back(symbolsSet);
    if (sets.empty()) sets.push_back(lowerSafe);
    std::string pool;
    for (auto set : sets) pool += set;

    const std::size_t length = recipe.length > 0 ? static_cast<std::size_t>(recipe.length) : 0;
    std::string out;
    out.reserve(length);
    ScopedWipe wipeOnFailure(out);
    for (auto set : sets) {
        if (out.size() < length) out.push_back(pick(set));
    }
    while (out.size() < length) out.push_back(pick(pool));
    for (std::size_t i = out.size(); i-- > 1;) {
        const std::size_t j = uniformRandomIndex(static_cast<std::uint32_t>(i + 1));
        if (i != j) std::swap(out[i], out[j]);
    }
    std::string result = std::move(out);  // leaves nothing behind for the wipe
    return result;
}

std::string generatePassphrase(std::int64_t wordCount, std::string_view separator, bool capitalize,
                               bool appendDigits) {
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(wordCount, 3, 12));
    const auto& words = passphraseWords();
    // Reserved whole: growing the text would leave copies of its first words
    // in freed blocks.
    std::size_t longest = 0;
    for (std::string_view word : words) longest = std::max(longest, word.size());
    std::string out;
    out.reserve(count * (longest + separator.size()) + separator.size() + 2);
    ScopedWipe wipeOnFailure(out);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        const std::size_t start = out.size();
        out += words[uniformRandomIndex(static_cast<std::uint32_t>(words.size()))];
        if (capitalize) out[start] = static_cast<char>(out[start] - 'a' + 'A');
    }
    if (appendDigits) {
        out += separator;
        out += std::to_string(uniformRandomIndex(90) + 10);
    }
    std::string result = std::move(out);
    return result;
}

std::string generateNumericPIN(std::int64_t digits) {
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(digits, 4, 12));
    std::string out;
    ScopedWipe wipeOnFailure(out);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t r = drawWord();
        while (r >= 0xFFFFFFFAu) r = drawWord();  // 4294967290 is a multiple of 10
        out.push_back(static_cast<char>('0' + r % 10));
    }
    std::string result = std::move(out);
    return result;
}

PasswordStrengthAssessment assessStrength(std::string_view password) {
    if (password.empty()) return {0.0, PasswordStrengthTier::weak, {"Mật khẩu đang trống."}};

    std::u32string scalars = text::toCodePoints(password);
    ScopedWipe wipeScalars(scalars);
    bool lower = false, upper = false, digit = false, other = false;
    for (char32_t c : scalars) {
        switch (u_charType(static_cast<UChar32>(c))) {
            case U_LOWERCASE_LETTER:
                lower = true;
                break;
            case U_UPPERCASE_LETTER:
            case U_TITLECASE_LETTER:
                upper = true;
                break;
            case U_DECIMAL_DIGIT_NUMBER:
                digit = true;
                break;
            default:
                other = true;
                break;
        }
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 32 : 0);

    // Characters compare by canonical equivalence, as user-perceived characters
    // do. Views are sorted, so no copy of a character is left behind by moves.
    const std::vector<std::string_view> graphemes = text::splitGraphemes(password);
    std::vector<std::string> characters;
    characters.reserve(graphemes.size());  // no regrowth: it would copy characters into freed blocks
    for (std::string_view grapheme : graphemes) characters.push_back(text::nfc(grapheme));
    struct WipeCharacters {
        std::vector<std::string>& list;
        ~WipeCharacters() {
            for (auto& c : list) plx_secure_zero(c.data(), c.capacity());
        }
    } wipeCharacters{characters};
    std::vector<std::string_view> sorted(characters.begin(), characters.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t length = sorted.size();
    std::size_t distinct = length > 0 ? 1 : 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (sorted[i] != sorted[i - 1]) ++distinct;
    }

    const double ratio =
        std::max(static_cast<double>(distinct) / static_cast<double>(std::max<std::size_t>(length, 1)), 0.45);
    const double entropy = std::log2(static_cast<double>(pool)) * static_cast<double>(length) * ratio;

    std::vector<std::string> warnings;
    if (length <= 9) warnings.emplace_back("Ngắn hơn 10 ký tự — dễ bị dò bằng GPU.");
    if (distinct <= 4) warnings.emplace_back("Chứa quá nhiều ký tự lặp lại.");
    std::string lowered = text::lowercase(password);
    ScopedWipe wipeLowered(lowered);
    for (std::string_view fragment : commonFragments) {
        if (lowered.find(fragment) != std::string::npos) {
            warnings.push_back("Chứa cụm mật khẩu phổ biến dễ đoán (" + std::string(fragment) + ").");
            break;
        }
    }

    PasswordStrengthTier tier = PasswordStrengthTier::fortress;
    if (entropy < 45 || (!warnings.empty() && entropy < 58)) {
        tier = PasswordStrengthTier::weak;
    } else if (entropy < 68) {
        tier = PasswordStrengthTier::fair;
    } else if (entropy < 92) {
        tier = PasswordStrengthTier::strong;
    }
    return {entropy, tier, std::move(warnings)};
}

}  // namespace PasswordGenerator
}  // namespace pelisk
