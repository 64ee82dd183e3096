#include "json/JsonReader.hpp"

#include <cmath>

#include "json/Base64.hpp"
#include "json/JsonDates.hpp"

namespace pelisk {
namespace {

constexpr std::int64_t kMsFrom1970To2001 = 978307200000;
// 2^63: doubles in [-2^63, 2^63) convert to int64 without overflow.
constexpr double kInt64Bound = 9223372036854775808.0;
// 2^53: beyond it a double no longer tells neighbouring integers apart, and the
// parser turns integer literals too large for 64 bits into doubles, so an
// integer read from a double must lie within it.
constexpr double kExactDoubleBound = 9007199254740992.0;

const char* jsonTypeName(const JsonValue& v) {
    switch (v.type()) {
        case JsonValue::value_t::null:
            return "null";
        case JsonValue::value_t::boolean:
            return "a bool";
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
        case JsonValue::value_t::number_float:
            return "a number";
        case JsonValue::value_t::string:
            return "a string";
        case JsonValue::value_t::array:
            return "an array";
        case JsonValue::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

[[noreturn]] void failRange(const JsonReader& r) {
    r.fail(JsonError::Kind::dataCorrupted,
           "Parsed JSON number <" + std::string(r.value().dump()) + "> does not fit in the integer type.");
}

// Whole milliseconds from a number of the given unit, or nothing when it cannot be a date.
std::optional<std::int64_t> millisecondsFrom(const JsonValue& v, double unitMs, std::int64_t offsetMs) {
    if (unitMs == 1.0 && offsetMs == 0) {
        // Integers stay exact; the parser keeps non-negative ones as unsigned.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
    }
    const double ms = std::round(v.get<double>() * unitMs);
    if (!std::isfinite(ms) || ms >= kInt64Bound || ms < -kInt64Bound) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(ms);
    if ((offsetMs > 0 && whole > std::numeric_limits<std::int64_t>::max() - offsetMs)) return std::nullopt;
    return whole + offsetMs;
}

}  // namespace

void JsonReader::fail(JsonError::Kind kind, std::string description) const {
    throw JsonError(kind, path_, std::move(description));
}

void JsonReader::failType(std::string_view expected) const {
    if (value_->is_null()) {
        fail(JsonError::Kind::valueNotFound,
             "Expected " + std::string(expected) + " value but found null instead.");
    }
    fail(JsonError::Kind::typeMismatch,
         "Expected to decode " + std::string(expected) + " but found " + jsonTypeName(*value_) + " instead.");
}

JsonReader JsonReader::child(std::string_view key, const JsonValue& value) const {
    std::string p = path_;
    if (!p.empty()) p += '.';
    p += key;
    return JsonReader(value, options_, std::move(p));
}

JsonObjectReader JsonReader::object() const {
    if (!value_->is_object()) failType("an object");
    return JsonObjectReader(*this);
}

std::size_t JsonReader::arraySize() const {
    if (!value_->is_array()) failType("an array");
    return value_->size();
}

JsonReader JsonReader::element(std::size_t index) const {
    return JsonReader((*value_)[index], options_, path_ + "[" + std::to_string(index) + "]");
}

std::string_view JsonReader::string() const {
    if (!value_->is_string()) failType("String");
    return value_->get_ref<const ZeroingString&>();
}

bool JsonObjectReader::has(std::string_view key) const {
    return reader_.value().find(ZeroingString(key)) != reader_.value().end();
}

JsonReader JsonObjectReader::requiredMember(std::string_view key) const {
    const auto it = reader_.value().find(ZeroingString(key));
    if (it == reader_.value().end()) {
        reader_.child(key, reader_.value())
            .fail(JsonError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    JsonReader member = reader_.child(key, *it);
    if (it->is_null()) {
        member.fail(JsonError::Kind::valueNotFound,
                    "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
    }
    return member;
}

std::optional<JsonReader> JsonObjectReader::optionalMember(std::string_view key) const {
    const auto it = reader_.value().find(ZeroingString(key));
    if (it == reader_.value().end() || it->is_null()) return std::nullopt;
    return reader_.child(key, *it);
}

std::string_view JsonObjectReader::singleKeyOf(std::span<const std::string_view> names) const {
    std::string_view found;
    std::size_t count = 0;
    for (std::string_view name : names) {
        if (has(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        reader_.fail(JsonError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return found;
}

void fromJson(const JsonReader& r, std::string& out) {
    out.assign(r.string());
}

void fromJson(const JsonReader& r, bool& out) {
    if (!r.value().is_boolean()) r.failType("Bool");
    out = r.value().get<bool>();
}

void fromJson(const JsonReader& r, double& out) {
    if (!r.value().is_number()) r.failType("Double");
    out = r.value().get<double>();
}

std::int64_t readJsonInteger(const JsonReader& r, std::int64_t min, std::int64_t max) {
    const auto& v = r.value();
    if (!v.is_number()) r.failType("an integer");
    std::int64_t result = 0;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) failRange(r);
        result = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        result = v.get<std::int64_t>();
    } else {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kExactDoubleBound) failRange(r);
        result = static_cast<std::int64_t>(d);
    }
    if (result < min || result > max) failRange(r);
    return result;
}

std::uint64_t readJsonUnsigned(const JsonReader& r, std::uint64_t max) {
    const auto& v = r.value();
    if (!v.is_number()) r.failType("an integer");
    std::uint64_t result = 0;
    if (v.is_number_unsigned()) {
        result = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        if (s < 0) failRange(r);
        result = static_cast<std::uint64_t>(s);
    } else {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d > kExactDoubleBound) failRange(r);
        result = static_cast<std::uint64_t>(d);
    }
    if (result > max) failRange(r);
    return result;
}

void fromJson(const JsonReader& r, Date& out) {
    const auto& v = r.value();
    if (r.dateForm() == JsonDateForm::iso8601) {
        const auto date = parseIso8601(r.string());
        if (!date) r.fail(JsonError::Kind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
        out = *date;
        return;
    }
    if (!v.is_number()) r.failType("Double");
    const auto ms = r.dateForm() == JsonDateForm::millisecondsSince1970
                        ? millisecondsFrom(v, 1.0, 0)
                        : millisecondsFrom(v, 1000.0, kMsFrom1970To2001);
    if (!ms)
        r.fail(JsonError::Kind::dataCorrupted,
               "Parsed JSON number <" + std::string(v.dump()) + "> is not a valid date.");
    out = Date::fromMilliseconds(*ms);
}

void fromJson(const JsonReader& r, Uuid& out) {
    const auto id = Uuid::parse(r.string());
    if (!id) r.fail(JsonError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
    out = *id;
}

void fromJson(const JsonReader& r, Bytes& out) {
    auto bytes = base64Decode(r.string());
    if (!bytes) r.fail(JsonError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    out = std::move(*bytes);
}

void fromJson(const JsonReader& r, JsonValue& out) {
    out = r.value();
}

}  // namespace pelisk
