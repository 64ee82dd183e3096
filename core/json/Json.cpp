#include "json/Json.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Utf8.hpp"

namespace pelisk {
namespace {

// A strict RFC 8259 reader that builds the tree directly: the library's own
// parser keeps a growing token buffer of plain memory, which would leave
// pieces of every long text (keys, passwords) in freed blocks.
class Parser {
public:
    explicit Parser(std::string_view text) : in_(text) {}

    JsonValue document() {
        // A leading byte-order mark is allowed, as in most readers.
        if (in_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        JsonValue root = values();
        skipSpace();
        if (at_ != in_.size()) fail();
        return root;
    }

private:
    [[noreturn]] static void fail() {
        // Never the input near the fault: it may be secret.
        throw JsonError(JsonError::Kind::dataCorrupted, "", "The given data was not valid JSON.");
    }

    void skipSpace() {
        while (at_ < in_.size() &&
               (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r'))
            ++at_;
    }

    // The character c, after any space.
    bool next(char c) {
        skipSpace();
        return take(c);
    }

    bool take(char c) {
        if (at_ < in_.size() && in_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expectWord(std::string_view word) {
        if (in_.substr(at_, word.size()) != word) fail();
        at_ += word.size();
    }

    // An object member's name and its colon.
    ZeroingString memberName() {
        skipSpace();
        if (at_ >= in_.size() || in_[at_] != '"') fail();
        ZeroingString key = string();
        if (!next(':')) fail();
        return key;
    }

    // Iterative, with the open containers on a stack of our own: input may
    // nest far deeper than the call stack allows. Only the innermost open
    // container grows, so the pointers to the outer ones stay valid.
    JsonValue values() {
        JsonValue root;
        std::vector<JsonValue*> open;
        ZeroingString key;
        for (;;) {
            // The slot of the next value: the root, an array's next element or
            // the member named key (a repeated name keeps its last value).
            JsonValue* slot = &root;
            if (!open.empty()) {
                JsonValue& container = *open.back();
                if (container.is_array()) {
                    container.push_back(nullptr);
                    slot = &container.back();
                } else {
                    slot = &container[std::move(key)];
                    key = ZeroingString();
                }
            }
            skipSpace();
            if (at_ >= in_.size()) fail();
            const char c = in_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                *slot = c == '{' ? JsonValue::object() : JsonValue::array();
                if (!next(c == '{' ? '}' : ']')) {
                    open.push_back(slot);
                    if (c == '{') key = memberName();
                    continue;
                }
            } else if (c == '"') {
                *slot = string();
            } else if (c == 't') {
                expectWord("true");
                *slot = true;
            } else if (c == 'f') {
                expectWord("false");
                *slot = false;
            } else if (c == 'n') {
                expectWord("null");
            } else {
                *slot = number();
            }
            // After a value: the next element or member, or the end of containers.
            for (;;) {
                if (open.empty()) return root;
                const bool inObject = open.back()->is_object();
                if (next(',')) {
                    if (inObject) key = memberName();
                    break;
                }
                if (!next(inObject ? '}' : ']')) fail();
                open.pop_back();
            }
        }
    }

    unsigned hexUnit() {
        if (in_.size() - at_ < 4) fail();
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail();
        }
        return unit;
    }

    char32_t escapedCodePoint() {
        const unsigned unit = hexUnit();
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail();
        if (unit < 0xD800 || unit > 0xDBFF) return unit;
        if (!take('\\') || !take('u')) fail();
        const unsigned low = hexUnit();
        if (low < 0xDC00 || low > 0xDFFF) fail();
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }

    // The opening quote is at at_.
    ZeroingString string() {
        ++at_;
        ZeroingString out;
        for (;;) {
            if (at_ >= in_.size()) fail();
            const auto c = static_cast<unsigned char>(in_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) fail();
            if (c == '\\') {
                ++at_;
                if (at_ >= in_.size()) fail();
                const char e = in_[at_++];
                switch (e) {
                    case '"':
                        out.push_back('"');
                        break;
                    case '\\':
                        out.push_back('\\');
                        break;
                    case '/':
                        out.push_back('/');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'u': {
                        char bytes[4];
                        out.append(bytes, encodeUtf8(escapedCodePoint(), bytes));
                        break;
                    }
                    default:
                        fail();
                }
                continue;
            }
            const std::size_t length = utf8SequenceLength(in_.substr(at_));
            if (length == 0) fail();
            out.append(in_.substr(at_, length));
            at_ += length;
        }
    }

    std::size_t digits() {
        const std::size_t start = at_;
        while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
        return at_ - start;
    }

    // Integers stay exact in 64 bits (non-negative ones unsigned); others,
    // and integers too large for 64 bits, become doubles.
    JsonValue number() {
        const std::size_t start = at_;
        const bool negative = take('-');
        const std::size_t intStart = at_;
        if (take('0')) {
            // no further leading digit
        } else if (digits() == 0) {
            fail();
        }
        const std::size_t intDigits = at_ - intStart;
        bool integral = true;
        long fractionZeros = 0;  // leading zeros of the fraction
        if (take('.')) {
            integral = false;
            const std::size_t fractionStart = at_;
            if (digits() == 0) fail();
            while (fractionStart + static_cast<std::size_t>(fractionZeros) < at_ &&
                   in_[fractionStart + static_cast<std::size_t>(fractionZeros)] == '0')
                ++fractionZeros;
        }
        long exponent = 0;
        if (at_ < in_.size() && (in_[at_] == 'e' || in_[at_] == 'E')) {
            integral = false;
            ++at_;
            const bool minus = take('-');
            if (!minus) take('+');
            const std::size_t expStart = at_;
            if (digits() == 0) fail();
            for (std::size_t i = expStart; i < at_ && exponent < 100000; ++i)
                exponent = exponent * 10 + (in_[i] - '0');
            if (minus) exponent = -exponent;
        }
        const char* first = in_.data() + start;
        const char* last = in_.data() + at_;
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return JsonValue(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return JsonValue(v);
            }
        }
        double v = 0;
        const auto result = std::from_chars(first, last, v);
        if (result.ec == std::errc::result_out_of_range) {
            // Too small to tell from zero reads as zero; too large is refused.
            const long magnitude =
                in_[intStart] != '0' ? static_cast<long>(intDigits) + exponent : exponent - fractionZeros;
            const bool large = magnitude > 0;
            if (large) fail();
            v = negative ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v)) {
            fail();
        }
        return JsonValue(v);
    }

    std::string_view in_;
    std::size_t at_ = 0;
};

JsonValue sortedCopy(const OrderedJsonValue& in) {
    // Depth is bounded by what our encoders write, so recursion is fine here.
    if (in.is_object()) {
        JsonValue out = JsonValue::object();
        for (const auto& [key, value] : in.items()) out[key] = sortedCopy(value);
        return out;
    }
    if (in.is_array()) {
        JsonValue out = JsonValue::array();
        for (const auto& value : in) out.push_back(sortedCopy(value));
        return out;
    }
    if (in.is_string()) return in.get_ref<const ZeroingString&>();
    if (in.is_boolean()) return in.get<bool>();
    if (in.is_number_unsigned()) return in.get<std::uint64_t>();
    if (in.is_number_integer()) return in.get<std::int64_t>();
    if (in.is_number_float()) return in.get<double>();
    return nullptr;
}

template <class Json>
ZeroingString dump(const Json& tree, const JsonWriteOptions& options) {
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the write.
    return tree.dump(options.pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

// Iterative: a tree may nest deeper than the stack allows.
template <class Json>
void wipeStrings(Json& tree) {
    std::vector<Json*> pending{&tree};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            auto& text = node->template get_ref<ZeroingString&>();
            plx_secure_zero(text.data(), text.size());
            text.clear();
        } else if (node->is_structured()) {
            for (auto& child : *node) pending.push_back(&child);
        }
    }
}

}  // namespace

JsonValue parseJson(std::string_view text) {
    return Parser(text).document();
}

std::string serializeJson(const OrderedJsonValue& tree, const JsonWriteOptions& options) {
    ZeroingString text = options.sortKeys ? dump(sortedCopy(tree), options) : dump(tree, options);
    if (options.escapeSlashes) {
        // Outside strings JSON text holds no "/", so every one is inside a string.
        ZeroingString escaped;
        escaped.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        text.swap(escaped);
    }
    // Made at its final size, so the caller's text is the only plain copy.
    return std::string(text);
}

void wipeJsonStrings(JsonValue& tree) {
    wipeStrings(tree);
}
void wipeJsonStrings(OrderedJsonValue& tree) {
    wipeStrings(tree);
}

}  // namespace pelisk
