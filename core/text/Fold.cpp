/*
 * Builds search keys by folding text one code point at a time. Leading ASCII is lowered in place,
 * and a text that is all ASCII returns before ICU or the table is touched. After that, code points
 * up to U+FFFF are looked up in a table shared by all threads, while higher ones are computed on
 * each call; both get their result from foldCodePoint. The joined pieces are composed at the end
 * only if they need it.
 */
#include "text/Fold.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace pelisk::text {
namespace {

struct Normalizers {
    const icu::Normalizer2* nfd;
    const icu::Normalizer2* nfkd;
    const icu::Normalizer2* nfc;
};

const Normalizers& normalizers() {
    // Initialised once, even with several threads calling. ICU owns the instances, so they are not
    // deleted here.
    static const Normalizers n = [] {
        UErrorCode status = U_ZERO_ERROR;
        Normalizers r{};
        r.nfd = icu::Normalizer2::getNFDInstance(status);
        r.nfkd = icu::Normalizer2::getNFKDInstance(status);
        r.nfc = icu::Normalizer2::getNFCInstance(status);
        return r;
    }();
    return n;
}

icu::UnicodeString normalized(const icu::Normalizer2& n, const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(s, status);
    // On failure the input passes through unchanged, so a fold may come out less complete but text
    // is not lost.
    return U_SUCCESS(status) ? out : s;
}

// The fold of one code point, computed with ICU; the table below caches it.
std::string foldCodePoint(UChar32 c) {
    if (c == 0x0110 || c == 0x0111) return "d";
    const Normalizers& n = normalizers();
    const icu::UnicodeString decomposed = normalized(*n.nfd, icu::UnicodeString(c));
    icu::UnicodeString widened;
    // Only wide and narrow forms get the compatibility mapping. Applying it to the whole text
    // would also change characters such as the superscript "²", which stays as it is here, while
    // full-width "Ａ" becomes "A".
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 part = decomposed.char32At(i);
        i = decomposed.moveIndex32(i, 1);
        const auto type = u_getIntPropertyValue(part, UCHAR_DECOMPOSITION_TYPE);
        if (type == U_DT_WIDE || type == U_DT_NARROW)
            widened.append(normalized(*n.nfkd, icu::UnicodeString(part)));
        else
            widened.append(part);
    }
    // Full folding may lengthen the text: "ß" becomes "ss".
    widened.foldCase(U_FOLD_CASE_DEFAULT);
    // Case folding need not leave its result decomposed, and the filter below only catches marks
    // that stand as code points of their own.
    const icu::UnicodeString redecomposed = normalized(*n.nfd, widened);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < redecomposed.length();) {
        const UChar32 part = redecomposed.char32At(i);
        i = redecomposed.moveIndex32(i, 1);
        // "Ế" arrives as e, U+0302, U+0301 and leaves as "e". A lone non-spacing mark folds to
        // nothing, so an empty result is normal.
        if (u_charType(part) != U_NON_SPACING_MARK) kept.append(part);
    }
    std::string out;
    // Puts back what decomposition took apart without loss, such as a Hangul syllable split into
    // its jamo.
    normalized(*n.nfc, kept).toUTF8String(out);
    return out;
}

// Folds of the Basic Multilingual Plane, computed 256 code points at a time on
// first use, so a search in one script pays only for that script's blocks.
class BmpTable {
public:
    BmpTable() {
        for (auto& block : blocks_) block.store(nullptr, std::memory_order_relaxed);
    }
    ~BmpTable() {
        for (auto& block : blocks_) delete block.load(std::memory_order_relaxed);
    }
    BmpTable(const BmpTable&) = delete;
    BmpTable& operator=(const BmpTable&) = delete;

    // Takes code points up to 0xFFFF only, as the high byte indexes 256 slots: U+1EA0 is entry
    // 0xA0 of block 0x1E. The view stays valid as long as the table, because a filled slot is
    // never replaced.
    std::string_view fold(char32_t c) {
        const Block& block = blockFor(c >> 8);
        const std::size_t i = c & 0xFF;
        return std::string_view(block.pool).substr(block.offsets[i], block.offsets[i + 1] - block.offsets[i]);
    }

private:
    struct Block {
        // Entry i ends where entry i + 1 begins, so 256 folds need 257 offsets; equal neighbours
        // mean an empty fold.
        std::array<uint32_t, 257> offsets{};
        std::string pool;
    };

    const Block& blockFor(char32_t high) {
        std::atomic<const Block*>& slot = blocks_[high];
        if (const Block* existing = slot.load(std::memory_order_acquire)) return *existing;
        // Built without a lock, so two threads may build the same block with the same content. The
        // exchange lets one pointer in and publishes the finished block with it; on failure it
        // puts the winner's pointer in expected. A block must not change once it is in its slot.
        auto* built = new Block;
        for (char32_t low = 0; low < 256; ++low) {
            const char32_t c = (high << 8) | low;
            built->offsets[low] = static_cast<uint32_t>(built->pool.size());
            if (c >= 0xD800 && c <= 0xDFFF) continue;  // never decoded from UTF-8
            built->pool += foldCodePoint(static_cast<UChar32>(c));
        }
        built->offsets[256] = static_cast<uint32_t>(built->pool.size());
        const Block* expected = nullptr;
        if (slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return *built;
        delete built;  // another thread filled the block first
        return *expected;
    }

    std::array<std::atomic<const Block*>, 256> blocks_;
};

BmpTable& bmpTable() {
    static BmpTable table;
    return table;
}

}  // namespace

std::string foldForSearch(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    for (; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x80) break;
        out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                 : static_cast<char>(byte));
    }
    if (i == utf8.size()) return out;

    BmpTable& table = bmpTable();
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    auto pos = static_cast<int32_t>(i);
    // Tracks the output, not the input: "Đà Nẵng" folds to pure ASCII and so skips the composition
    // check below.
    bool nonAscii = false;
    while (pos < length) {
        const uint8_t byte = bytes[pos];
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                     : static_cast<char>(byte));
            ++pos;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, pos, length, c);
        // Malformed input folds as U+FFFD; U8_NEXT has already moved pos past it, so the loop goes
        // on.
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFFFF) {
            const std::string_view piece = table.fold(static_cast<char32_t>(c));
            out.append(piece);
            if (!nonAscii)
                for (char ch : piece)
                    if (static_cast<unsigned char>(ch) >= 0x80) nonAscii = true;
        } else {
            out += foldCodePoint(c);
            nonAscii = true;
        }
    }
    if (!nonAscii) return out;

    // Folding character by character can leave sequences that compose (Hangul
    // jamo, a base followed by a spacing mark); bring them to one form.
    const icu::Normalizer2& nfc = *normalizers().nfc;
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(out.data(), static_cast<int32_t>(out.size()));
    if (nfc.isNormalizedUTF8(piece, status) || U_FAILURE(status)) return out;
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed);
    status = U_ZERO_ERROR;
    nfc.normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? composed : out;
}

}  // namespace pelisk::text
