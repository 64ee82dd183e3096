#include "crypto/PasswordGenerator.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "TestSupport.hpp"
#include "base/SystemRandom.hpp"
#include "json/Json.hpp"

namespace pelisk {
namespace {

namespace gen = PasswordGenerator;
using testing::cryptoErrorOf;
using testing::SeededSource;

const std::string_view lowerSafe = "abcdefghijkmnopqrstuvwxyz";
const std::string_view symbols = "!@#$%^&*()-_=+[]{};:,.<>?";

bool allIn(std::string_view text, std::string_view set) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return set.find(c) != std::string_view::npos; });
}
std::size_t countIn(std::string_view text, std::string_view set) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [&](char c) { return set.find(c) != std::string_view::npos; }));
}

// Hands out the given 32-bit words, in order, and counts the draws.
class ScriptedWords {
public:
    explicit ScriptedWords(std::deque<std::uint32_t> words)
        : words_(std::move(words)), source_([this](std::uint8_t* out, std::size_t count) {
              if (count != 4 || words_.empty()) return false;
              std::memcpy(out, &words_.front(), 4);
              words_.pop_front();
              ++draws;
              return true;
          }) {}
    int draws = 0;

private:
    std::deque<std::uint32_t> words_;
    ScopedRandomSource source_;
};

// Pearson's statistic of observed counts against a uniform expectation.
double chiSquare(const std::vector<std::size_t>& counts) {
    std::size_t total = 0;
    for (auto c : counts) total += c;
    const double expected = static_cast<double>(total) / static_cast<double>(counts.size());
    double sum = 0;
    for (auto c : counts)
        sum += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected) / expected;
    return sum;
}

// ---- Recipes and passwords ------------------------------------------------

TEST(PasswordRecipe, ConstructorClampsLength) {
    EXPECT_EQ(PasswordRecipe(2, true, true, true, true, false).length, 4);
    EXPECT_EQ(PasswordRecipe(500, true, true, true, true, false).length, 128);
    EXPECT_EQ(PasswordRecipe(20, true, true, true, true, false).length, 20);
}

TEST(GeneratePassword, ClassesAndSets) {
    for (bool excludeAmbiguous : {false, true}) {
        SCOPED_TRACE(excludeAmbiguous);
        const std::string none =
            gen::generatePassword(PasswordRecipe(64, false, false, false, false, excludeAmbiguous));
        EXPECT_EQ(none.size(), 64u);
        EXPECT_TRUE(allIn(none, lowerSafe)) << none;
    }
    for (int round = 0; round < 50; ++round) {
        const std::string safe = gen::generatePassword(PasswordRecipe(128, true, true, true, true, true));
        EXPECT_EQ(safe.find_first_of("lIO01"), std::string::npos) << safe;
        EXPECT_TRUE(
            allIn(safe, std::string(lowerSafe) + "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" + std::string(symbols)));

        const std::string four = gen::generatePassword(PasswordRecipe(4, true, true, true, true, false));
        ASSERT_EQ(four.size(), 4u);
        EXPECT_EQ(countIn(four, "abcdefghijklmnopqrstuvwxyz"), 1u) << four;
        EXPECT_EQ(countIn(four, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 1u) << four;
        EXPECT_EQ(countIn(four, "0123456789"), 1u) << four;
        EXPECT_EQ(countIn(four, symbols), 1u) << four;
    }
}

TEST(GeneratePassword, LengthSetBelowTheClassCount) {
    PasswordRecipe recipe(4, true, true, true, true, false);
    recipe.length = 2;
    for (int round = 0; round < 20; ++round) {
        const std::string two = gen::generatePassword(recipe);
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(countIn(two, "abcdefghijklmnopqrstuvwxyz"), 1u) << two;
        EXPECT_EQ(countIn(two, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 1u) << two;
    }
    recipe.length = 0;
    EXPECT_EQ(gen::generatePassword(recipe), "");
    recipe.length = -3;
    EXPECT_EQ(gen::generatePassword(recipe), "");
}

TEST(GeneratePassword, UniformOverThePool) {
    // Deterministic source: the statistic is fixed, the bound generous (df 24,
    // p < 0.0001 above 55.5) yet far below what a modulo bias would give.
    ScopedRandomSource seeded(SeededSource(2024));
    std::map<char, std::size_t> seen;
    for (int round = 0; round < 2000; ++round) {
        for (char c : gen::generatePassword(PasswordRecipe(100, false, false, false, false, false)))
            ++seen[c];
    }
    ASSERT_EQ(seen.size(), 25u);
    std::vector<std::size_t> counts;
    for (const auto& [c, n] : seen) counts.push_back(n);
    EXPECT_LT(chiSquare(counts), 55.5);
}

// ---- Uniform index --------------------------------------------------------

TEST(UniformRandomIndex, RejectionSampling) {
    {
        ScriptedWords words({});
        EXPECT_EQ(gen::uniformRandomIndex(1), 0u);
        EXPECT_EQ(words.draws, 0) << "bound 1 draws nothing";
    }
    {
        // limit for 3 is 4294967295 itself: only that word is refused.
        ScriptedWords words({0xFFFFFFFFu, 0xFFFFFFFEu});
        EXPECT_EQ(gen::uniformRandomIndex(3), 0xFFFFFFFEu % 3);
        EXPECT_EQ(words.draws, 2);
    }
    {
        // limit for 10 is 4294967290: words from there up are drawn again.
        ScriptedWords words({4294967290u, 4294967294u, 4294967289u});
        EXPECT_EQ(gen::uniformRandomIndex(10), 9u);
        EXPECT_EQ(words.draws, 3);
    }
    {
        // limit for 2^31 + 1 is the bound itself: half the words are refused.
        ScriptedWords words({0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFFu});
        EXPECT_EQ(gen::uniformRandomIndex(0x80000001u), 0x7FFFFFFFu);
        EXPECT_EQ(words.draws, 3);
    }
    EXPECT_THROW(gen::uniformRandomIndex(0), std::invalid_argument);
}

TEST(UniformRandomIndex, ChiSquareOfManyDraws) {
    ScopedRandomSource seeded(SeededSource(7));
    for (std::uint32_t bound : {6u, 37u, 90u}) {
        SCOPED_TRACE(bound);
        std::vector<std::size_t> counts(bound);
        for (std::size_t i = 0; i < 200 * bound; ++i) ++counts[gen::uniformRandomIndex(bound)];
        // Roughly df + 5 sqrt(2 df): far in the tail for every bound here.
        const double df = bound - 1.0;
        EXPECT_LT(chiSquare(counts), df + 5 * std::sqrt(2 * df));
    }
}

// ---- Passphrases and PINs -------------------------------------------------

TEST(GeneratePassphrase, WordsNumberAndSeparator) {
    const auto& words = gen::passphraseWords();
    EXPECT_EQ(words.size(), 134u);
    EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), 134u);
    EXPECT_EQ(words.front(), "amber");
    EXPECT_EQ(words.back(), "zircon");
    const std::set<std::string_view> list(words.begin(), words.end());

    const auto piecesOf = [](const std::string& text) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t dash; (dash = text.find('-', start)) != std::string::npos; start = dash + 1) {
            pieces.push_back(text.substr(start, dash - start));
        }
        pieces.push_back(text.substr(start));
        return pieces;
    };
    EXPECT_EQ(piecesOf(gen::generatePassphrase(1, "-", false, false)).size(), 3u);
    EXPECT_EQ(piecesOf(gen::generatePassphrase(20, "-", false, false)).size(), 12u);

    for (int round = 0; round < 30; ++round) {
        const auto pieces = piecesOf(gen::generatePassphrase(4, "-", false, true));
        ASSERT_EQ(pieces.size(), 5u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(list.count(pieces[i])) << pieces[i];
        const int number = std::stoi(pieces[4]);
        EXPECT_GE(number, 10);
        EXPECT_LE(number, 99);
        EXPECT_EQ(pieces[4].size(), 2u);

        const auto capital = piecesOf(gen::generatePassphrase(3, "-", true, false));
        for (const auto& word : capital) {
            std::string lowered = word;
            lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
            EXPECT_TRUE(list.count(lowered)) << word;
        }
    }
    const std::string joined = gen::generatePassphrase(3, "", false, false);
    EXPECT_EQ(joined.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_GE(joined.size(), 3 * 4u);
}

TEST(GenerateNumericPIN, LengthsAndLeadingZero) {
    EXPECT_EQ(gen::generateNumericPIN(2).size(), 4u);
    EXPECT_EQ(gen::generateNumericPIN(20).size(), 12u);
    EXPECT_EQ(gen::generateNumericPIN(6).find_first_not_of("0123456789"), std::string::npos);
    // 0xFFFFFFFA and above are refused; 10 gives a leading zero.
    ScriptedWords words({0xFFFFFFFAu, 10, 0xFFFFFFFFu, 1, 2, 3, 4, 5});
    EXPECT_EQ(gen::generateNumericPIN(6), "012345");
    EXPECT_EQ(words.draws, 8);
}

TEST(GenerateNumericPIN, UniformDigits) {
    ScopedRandomSource seeded(SeededSource(99));
    std::vector<std::size_t> counts(10);
    for (int i = 0; i < 5000; ++i) {
        for (char c : gen::generateNumericPIN(12)) ++counts[static_cast<std::size_t>(c - '0')];
    }
    EXPECT_LT(chiSquare(counts), 9 + 5 * std::sqrt(18.0));
}

TEST(PasswordGeneratorRandom, FailuresReturnNothing) {
    ScopedRandomSource failing([](std::uint8_t*, std::size_t) { return false; });
    const auto failed = PLXCryptoError::randomGenerationFailed();
    EXPECT_EQ(cryptoErrorOf([] { gen::generatePassword(PasswordRecipe(20, true, true, true, true, true)); }),
              failed);
    EXPECT_EQ(cryptoErrorOf([] { gen::generatePassphrase(4, "-", false, true); }), failed);
    EXPECT_EQ(cryptoErrorOf([] { gen::generateNumericPIN(6); }), failed);
    EXPECT_EQ(cryptoErrorOf([] { gen::uniformRandomIndex(2); }), failed);
}

// ---- Strength -------------------------------------------------------------

const std::string shortWarning = "Ngắn hơn 10 ký tự — dễ bị dò bằng GPU.";
const std::string repeatWarning = "Chứa quá nhiều ký tự lặp lại.";
std::string fragmentWarning(std::string fragment) {
    return "Chứa cụm mật khẩu phổ biến dễ đoán (" + fragment + ").";
}

TEST(AssessStrength, EmptyText) {
    EXPECT_EQ(gen::assessStrength(""),
              (PasswordStrengthAssessment{0.0, PasswordStrengthTier::weak, {"Mật khẩu đang trống."}}));
}

TEST(AssessStrength, TierEdges) {
    struct Case {
        const char* text;
        double bits;
        PasswordStrengthTier tier;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"abcdefghi", 42.30, PasswordStrengthTier::weak, {shortWarning}},
        {"abcdefghij", 47.00, PasswordStrengthTier::fair, {}},  // 45 is the plain edge
        {"abcdefghijkm", 56.41, PasswordStrengthTier::fair, {}},
        {"qwertyuiopas",
         56.41,
         PasswordStrengthTier::weak,
         {fragmentWarning("qwerty")}},  // 58 with a warning
        {"Abcdefgh1", 53.59, PasswordStrengthTier::weak, {shortWarning}},
        {"Abcdefgh1j", 59.54, PasswordStrengthTier::fair, {}},
        {"Xpassword12", 59.54, PasswordStrengthTier::fair, {fragmentWarning("password")}},
        {"aB3$eF7&iJ", 65.55, PasswordStrengthTier::fair, {}},
        {"aB3$eF7&iJ+", 72.10, PasswordStrengthTier::strong, {}},  // 68
        {"aB3$eF7&iJ+kL9", 91.77, PasswordStrengthTier::strong, {}},
        {"aB3$eF7&iJ+kL9!", 98.32, PasswordStrengthTier::fortress, {}},  // 92
        {"aaaaaaaaaaaaaaaaaaaa", 42.30, PasswordStrengthTier::weak, {repeatWarning}},
        {"aaaa", 8.46, PasswordStrengthTier::weak, {shortWarning, repeatWarning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = gen::assessStrength(c.text);
        EXPECT_NEAR(result.entropyBits, c.bits, 0.01);
        EXPECT_EQ(result.tier, c.tier);
        EXPECT_EQ(result.warnings, c.warnings);
    }
}

TEST(AssessStrength, Fragments) {
    EXPECT_EQ(gen::assessStrength("My-PassWord-is-long").warnings,
              (std::vector{fragmentWarning("password")}));
    EXPECT_EQ(gen::assessStrength("xxadmin-123456-zz").warnings, (std::vector{fragmentWarning("123456")}));
    EXPECT_EQ(gen::assessStrength("I-LOVE-YOU-iloveyou").warnings,
              (std::vector{fragmentWarning("iloveyou")}));
}

TEST(AssessStrength, UnicodeClassesAndCharacters) {
    // "Mật khẩu" letters count by their case; the space is "other": 26 + 26 + 32.
    const auto vietnamese = gen::assessStrength("Mật khẩu an toàn");
    EXPECT_NEAR(vietnamese.entropyBits, std::log2(84.0) * 16 * (12.0 / 16), 0.01);
    // A decomposed accent is one character with its letter, but an "other" scalar.
    const auto decomposed = gen::assessStrength("cafe\xcc\x81");
    EXPECT_NEAR(decomposed.entropyBits, std::log2(58.0) * 4, 0.01);
    // Canonically equivalent characters are the same character.
    const auto mixed = gen::assessStrength(
        "\xc3\xa9"
        "e\xcc\x81");
    EXPECT_NEAR(mixed.entropyBits, std::log2(58.0) * 2 * 0.5, 0.01);
    // A title-case letter is upper case; a letter without case is "other".
    EXPECT_NEAR(gen::assessStrength("\xc7\x85").entropyBits, std::log2(26.0) * 1, 0.01);
    EXPECT_NEAR(gen::assessStrength("\xe6\x97\xa5").entropyBits, std::log2(32.0) * 1, 0.01);
}

TEST(PasswordStrengthTier, RawValuesAndJson) {
    EXPECT_EQ(rawValue(PasswordStrengthTier::weak), "Yếu");
    EXPECT_EQ(rawValue(PasswordStrengthTier::fair), "Trung bình");
    EXPECT_EQ(rawValue(PasswordStrengthTier::strong), "Mạnh");
    EXPECT_EQ(rawValue(PasswordStrengthTier::fortress), "Pháo đài");
    EXPECT_EQ(encodeJson(PasswordStrengthTier::fortress), "\"Pháo đài\"");
    EXPECT_EQ(decodeJson<PasswordStrengthTier>("\"Mạnh\""), PasswordStrengthTier::strong);
    EXPECT_THROW(decodeJson<PasswordStrengthTier>("\"strong\""), JsonError);
}

}  // namespace
}  // namespace pelisk
