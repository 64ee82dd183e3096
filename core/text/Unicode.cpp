/*
 * Works on UTF-8 through byte offsets: classifies code points, trims, splits, maps case and cuts
 * at user-perceived characters. The trimming and line splitting loops decode with nextCodePoint,
 * which moves forward by at least one byte, so they end even on malformed input. Cluster work goes
 * through GraphemeIterator, which hands ICU a UTF-16 copy and translates the boundaries back to
 * byte offsets. Several functions answer ASCII text without ICU. Code that may hold passwords
 * wipes its working copies.
 */
#include "text/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "native/plx_native.h"

namespace pelisk::text {
namespace {

const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return *n;
}
const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return *n;
}

icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Even text already in the wanted form makes the trip through UTF-16, so malformed bytes come out
// as U+FFFD on both paths.
std::string normalize(const icu::Normalizer2& n, std::string_view utf8) {
    const icu::UnicodeString source = toUnicode(utf8);
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalized(source, status) && U_SUCCESS(status)) return toUtf8(source);
    status = U_ZERO_ERROR;
    return toUtf8(n.normalize(source, status));
}

// Empty text counts as ASCII.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Decodes the code point at byte offset i and advances i; U+FFFD for invalid input.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    auto pos = static_cast<int32_t>(i);
    UChar32 c = 0;
    // The macro reads a byte before it looks at length, so callers must pass i < s.size(). It
    // moves pos past what it consumed, malformed bytes included: by 3 for "€".
    U8_NEXT(bytes, pos, length, c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// One forward pass notes where the first kept code point starts and where the last kept one ends.
// For "  ab " that is 2 and 4, giving "ab"; dropped characters between kept ones stay. The size
// serves as the mark for "none kept yet", since no code point starts there, and a text with
// nothing to keep leaves begin at or past end.
template <typename Pred>
std::string trimIf(std::string_view s, Pred drop) {
    std::size_t begin = s.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (drop(nextCodePoint(s, i))) continue;
        if (begin == s.size()) begin = at;
        end = i;
    }
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

// Full case mapping under the root locale; ASCII maps byte by byte.
std::string mapCase(std::string_view utf8, bool upper) {
    if (isAscii(utf8)) {
        const char from = upper ? 'a' : 'A';
        const char to = upper ? 'A' : 'a';
        std::string out(utf8);
        // The 26 letters lie in one run, so the distance from the first carries over: "Q" is 81 -
        // 65 + 97 = 113, "q".
        for (char& ch : out)
            if (ch >= from && ch <= static_cast<char>(from + 25)) ch = static_cast<char>(ch - from + to);
        return out;
    }
    // The result may differ in length from the input, as "ß" becomes "SS" in upper case. The root
    // locale keeps "i" and "I" a pair whatever language is active.
    icu::UnicodeString s = toUnicode(utf8);
    if (upper)
        s.toUpper(icu::Locale::getRoot());
    else
        s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

// Walks the clusters of one text with the thread's break iterator; only one
// walk may be under way per thread, so callbacks must not start another. The
// text may be a password: the iterator reads it from a UTF-16 copy of ours,
// wiped at the end, through a UText on the stack, and is left on an empty
// text, so nothing of it stays in the iterator or in ICU's heap.
class GraphemeIterator {
public:
    explicit GraphemeIterator(std::string_view s) : text_(s) {
        // No byte yields more than one UTF-16 unit, so these sizes are enough and units_ never
        // reallocates. A reallocation would free a block still holding part of the text, which the
        // wipe in the destructor could not reach.
        units_.reserve(s.size() + 1);
        offsets_.reserve(s.size() + 1);
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t at = i;
            const char32_t c = nextCodePoint(s, i);
            // Both halves of a surrogate pair carry the offset of their code point, so "a😀" gives
            // offsets 0, 1, 1 and then the end, 5.
            if (c > 0xFFFF) {
                units_.push_back(static_cast<UChar>(U16_LEAD(c)));
                units_.push_back(static_cast<UChar>(U16_TRAIL(c)));
                offsets_.push_back(at);
                offsets_.push_back(at);
            } else {
                units_.push_back(static_cast<UChar>(c));
                offsets_.push_back(at);
            }
        }
        // The last boundary ICU reports equals the number of units, so that index needs an entry
        // too.
        offsets_.push_back(s.size());
        UErrorCode status = U_ZERO_ERROR;
        // The UText refers to units_ without copying it, so the vector must stay as it is until
        // the destructor has closed the UText.
        utext_openUChars(&utext_, units_.data(), static_cast<int64_t>(units_.size()), &status);
        iterator().setText(&utext_, status);
        ok_ = U_SUCCESS(status);
    }
    ~GraphemeIterator() {
        // Static because the thread's iterator goes on referring to it after this object is gone.
        static const UChar nothing[1] = {0};
        UText empty = UTEXT_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&empty, nothing, 0, &status);
        // The iterator must let go of units_ before the buffer is wiped and freed, hence the
        // order: new text first, then the closes, then the wipe.
        iterator().setText(&empty, status);
        utext_close(&empty);
        utext_close(&utext_);
        plx_secure_zero(units_.data(), units_.capacity() * sizeof(UChar));
    }
    GraphemeIterator(const GraphemeIterator&) = delete;
    GraphemeIterator& operator=(const GraphemeIterator&) = delete;

    // Calls f(start, end) for each cluster (byte offsets); stops when f returns false.
    template <typename F>
    void each(F f) {
        // With empty text or a failed set-up f is not called at all, so callers must start from
        // values that hold for no clusters.
        if (!ok_ || text_.empty()) return;
        icu::BreakIterator& it = iterator();
        // Boundaries are indices into units_. For "e", U+0301, "x" they are 0, 2 and 3, which
        // offsets_ turns into the byte ranges 0 to 3 and 3 to 4.
        int32_t start = it.first();
        for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
            if (!f(offsets_[static_cast<std::size_t>(start)], offsets_[static_cast<std::size_t>(end)]))
                return;
        }
    }

private:
    static icu::BreakIterator& iterator() {
        // Building an iterator loads rules; one per thread is reused.
        thread_local std::unique_ptr<icu::BreakIterator> it = [] {
            UErrorCode status = U_ZERO_ERROR;
            return std::unique_ptr<icu::BreakIterator>(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        }();
        return *it;
    }

    std::string_view text_;
    std::vector<UChar> units_;
    std::vector<std::size_t> offsets_;  // byte offset of each UTF-16 unit, and the end
    UText utext_ = UTEXT_INITIALIZER;
    bool ok_ = false;
};

}  // namespace

std::string nfc(std::string_view utf8) {
    return normalize(nfcNormalizer(), utf8);
}

namespace {
// Overwrites the storage of a text that held a password before it goes.
void wipeText(icu::UnicodeString& text) {
    const int32_t capacity = text.getCapacity();
    // Opens the whole allocated storage, not just the part in use. The string cannot be used until
    // releaseBuffer closes it, here with length 0, so the text is empty afterwards.
    if (UChar* buffer = text.getBuffer(capacity)) {
        plx_secure_zero(buffer, static_cast<std::size_t>(capacity) * sizeof(UChar));
        text.releaseBuffer(0);
    }
}
}  // namespace

// Called with passwords: no copy of either is left behind.
bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Different ASCII texts are never equivalent; most passwords end here.
    if (isAscii(a) && isAscii(b)) return false;
    // The first two hold the sources and the last two receive the decompositions, so one loop can
    // wipe all four.
    icu::UnicodeString texts[4] = {toUnicode(a), toUnicode(b)};
    UErrorCode status = U_ZERO_ERROR;
    nfdNormalizer().normalize(texts[0], texts[2], status);
    nfdNormalizer().normalize(texts[1], texts[3], status);
    // Compared before the wipe, which empties the strings. A failed normalization counts as not
    // equivalent.
    const bool equivalent = U_SUCCESS(status) && texts[2] == texts[3];
    for (auto& text : texts) wipeText(text);
    return equivalent;
}

bool isHorizontalWhitespace(char32_t c) {
    if (c < 0x80) return c == U' ' || c == U'\t';
    // Takes in the no-break space U+00A0 but not the zero-width space U+200B, which is a format
    // character.
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return u_isUAlphabetic(static_cast<UChar32>(c)) != 0;
}

// Not the opposite of isLetter: the Roman numeral "Ⅷ" (U+2167) is both. Fractions such as "½"
// count as well.
bool isNumber(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

char32_t firstCodePoint(std::string_view utf8) {
    if (utf8.empty()) return 0;
    std::size_t i = 0;
    return nextCodePoint(utf8, i);
}

std::u32string toCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) out.push_back(nextCodePoint(utf8, i));
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // UTF-8 has no form for surrogates or values above 0x10FFFF, and the macro below does not
    // check, so they must be replaced first. What remains fits the 4-byte buffer.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    uint8_t buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string trimWhitespace(std::string_view utf8) {
    return trimIf(utf8, isHorizontalWhitespace);
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    return trimIf(utf8, isWhitespace);
}

std::string trimCharacters(std::string_view utf8, std::u32string_view set) {
    return trimIf(utf8, [set](char32_t c) { return set.find(c) != std::u32string_view::npos; });
}

// An ASCII separator cannot match inside a multi-byte character, whose bytes are all 0x80 or
// above. "a,,b," gives "a", "", "b", "" with keepEmpty and "a", "b" without; empty text gives one
// empty piece or none.
std::vector<std::string_view> splitOnCharacter(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t at = text.find(separator);
        const std::string_view piece = text.substr(0, at);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string> splitOnWhitespace(std::string_view utf8) {
    std::vector<std::string> pieces;
    std::string current;
    GraphemeIterator(utf8).each([&](std::size_t start, std::size_t end) {
        const std::string_view cluster = utf8.substr(start, end - start);
        // The whole cluster goes with its first code point, so a space carrying a combining mark
        // separates pieces and the mark is dropped with it.
        if (isWhitespace(firstCodePoint(cluster))) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before it is used
            // again.
            current.clear();
        } else {
            current.append(cluster);
        }
        return true;
    });
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::string> splitLines(std::string_view utf8) {
    const std::vector<std::string_view> views = splitLineViews(utf8);
    return {views.begin(), views.end()};
}

std::vector<std::string_view> splitLineViews(std::string_view utf8) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t at = i;
        const char32_t c = nextCodePoint(utf8, i);
        if (!isLineBreak(c)) continue;
        lines.emplace_back(utf8.substr(lineStart, at - lineStart));
        // Steps over the LF of a CR LF pair so that it does not end a second, empty line.
        // "a\r\nb\n" gives "a", "b" and "".
        if (c == U'\r' && i < utf8.size() && utf8[i] == '\n') ++i;
        lineStart = i;
    }
    lines.emplace_back(utf8.substr(lineStart));
    return lines;
}

std::vector<std::string_view> splitGraphemes(std::string_view utf8) {
    // Two ASCII characters side by side are two characters, but for CR LF:
    // ASCII has no marks, joiners or prefixes. Runs of ASCII are split here;
    // only the stretches with other characters go through the break iterator,
    // each from one such sure boundary to another (and long enough to be
    // worth its set-up).
    constexpr std::size_t kShortestStretch = 64;
    const std::size_t n = utf8.size();
    const auto ascii = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]) < 0x80; };
    const auto crlf = [&](std::size_t k) { return utf8[k] == '\r' && k + 1 < n && utf8[k + 1] == '\n'; };
    // Needs 1 <= k < n, which the scan for end below keeps to.
    const auto sureBoundaryBefore = [&](std::size_t k) { return ascii(k - 1) && ascii(k) && !crlf(k - 1); };
    std::vector<std::string_view> clusters;
    for (std::size_t i = 0; i < n;) {
        // An ASCII character stands alone only if the next byte is ASCII too or the text ends;
        // otherwise a mark may follow and join it, as in "e" and U+0301.
        if (ascii(i) && (i + 1 == n || ascii(i + 1))) {
            const std::size_t length = crlf(i) ? 2 : 1;
            clusters.push_back(utf8.substr(i, length));
            i += length;
            continue;
        }
        // The stretch ends at the first sure boundary at least 64 bytes on, or at the end of the
        // text. For "é" followed by 100 letters it covers bytes 0 to 64, and the loop above then
        // takes the remaining letters one by one.
        std::size_t end = i + 1;
        while (end < n && !(end - i >= kShortestStretch && sureBoundaryBefore(end))) ++end;
        const std::string_view stretch = utf8.substr(i, end - i);
        GraphemeIterator(stretch).each([&](std::size_t start, std::size_t stop) {
            clusters.push_back(stretch.substr(start, stop - start));
            return true;
        });
        i = end;
    }
    return clusters;
}

std::size_t graphemeCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // Only CR LF joins two ASCII characters into one.
        std::size_t count = utf8.size();
        // "a\r\nb" has 4 bytes and counts as 3.
        for (std::size_t i = 1; i < utf8.size(); ++i)
            if (utf8[i - 1] == '\r' && utf8[i] == '\n') --count;
        return count;
    }
    std::size_t count = 0;
    GraphemeIterator(utf8).each([&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t n) {
    // Without this the walk would stop only after its first cluster and return one character.
    if (n == 0) return {};
    std::size_t cut = utf8.size();
    std::size_t seen = 0;
    GraphemeIterator(utf8).each([&](std::size_t, std::size_t end) {
        // For n = 2 in "héllo" the second cluster ends at byte 3, so the cut falls there and the
        // walk stops. A shorter text leaves cut at its full size.
        if (++seen < n) return true;
        cut = end;
        return false;
    });
    return std::string(utf8.substr(0, cut));
}

std::string graphemeSuffix(std::string_view utf8, std::size_t n) {
    if (n == 0) return {};
    const std::vector<std::string_view> clusters = splitGraphemes(utf8);
    // Also keeps the subtraction below from wrapping around.
    if (clusters.size() <= n) return std::string(utf8);
    const std::string_view& first = clusters[clusters.size() - n];
    // The clusters are views into utf8, so the pointer difference is a byte offset: 2 for the last
    // two of "abcd".
    return std::string(utf8.substr(static_cast<std::size_t>(first.data() - utf8.data())));
}

std::string lowercase(std::string_view utf8) {
    return mapCase(utf8, false);
}

std::string uppercase(std::string_view utf8) {
    return mapCase(utf8, true);
}

}  // namespace pelisk::text
