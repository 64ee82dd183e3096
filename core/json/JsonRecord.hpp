#pragma once
// Records and text enumerations described once, coded by the rules of
// json/Json.hpp without hand-written toJson/fromJson.
//
// A record lists its fields, in declaration order, with their member names:
//
//     struct EnvVarPair {
//         Uuid id;
//         std::string key;
//         static constexpr auto jsonFields() {
//             return std::tuple{jsonField("id", &EnvVarPair::id), jsonField("key", &EnvVarPair::key)};
//         }
//     };
//
// Fields of type std::optional<T> are optional members (left out when absent,
// missing or null read as absent); every other field is required.
//
// A text enumeration whose cases are 0..N-1 specializes JsonEnumTraits with
// its type name and raw values in case order; it is then written and read as
// its raw value (exact, case-sensitive; anything else is dataCorrupted).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>

#include "json/JsonReader.hpp"
#include "json/JsonWriter.hpp"

namespace pelisk {

template <class R, class T>
struct JsonField {
    std::string_view name;
    T R::*member;
};

template <class R, class T>
constexpr JsonField<R, T> jsonField(std::string_view name, T R::*member) {
    return {name, member};
}

template <class R>
concept JsonRecord = requires { R::jsonFields(); };

// Calls visit(name, fieldOfA, fieldOfB) for every field, in order, while it
// returns true; true when every call did.
template <JsonRecord R, class Visit>
bool allJsonFields(const R& a, const R& b, Visit&& visit) {
    return std::apply([&](const auto&... f) { return (visit(f.name, a.*(f.member), b.*(f.member)) && ...); },
                      R::jsonFields());
}

namespace detail {
template <class T>
void writeJsonField(JsonObjectWriter& o, std::string_view name, const T& v) {
    o.field(name, v);
}
template <class T>
void writeJsonField(JsonObjectWriter& o, std::string_view name, const std::optional<T>& v) {
    o.optional(name, v);
}
template <class T>
void readJsonField(const JsonObjectReader& o, std::string_view name, T& out) {
    out = o.required<T>(name);
}
template <class T>
void readJsonField(const JsonObjectReader& o, std::string_view name, std::optional<T>& out) {
    out = o.optional<T>(name);
}
}  // namespace detail

template <JsonRecord R>
void toJson(JsonWriter& w, const R& v) {
    auto o = w.object();
    std::apply([&](const auto&... f) { (detail::writeJsonField(o, f.name, v.*(f.member)), ...); }, R::jsonFields());
}

template <JsonRecord R>
void fromJson(const JsonReader& r, R& out) {
    const auto o = r.object();
    std::apply([&](const auto&... f) { (detail::readJsonField(o, f.name, out.*(f.member)), ...); }, R::jsonFields());
}

// ---- text enumerations ----

// Specialize with: static constexpr std::string_view typeName;
//                  static constexpr std::array<std::string_view, N> rawValues;
template <class E>
struct JsonEnumTraits;

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires {
    JsonEnumTraits<E>::typeName;
    JsonEnumTraits<E>::rawValues;
};

template <JsonEnum E>
constexpr std::string_view rawValue(E e) {
    return JsonEnumTraits<E>::rawValues[static_cast<std::size_t>(e)];
}

template <JsonEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& values = JsonEnumTraits<E>::rawValues;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every case in declaration order.
template <JsonEnum E>
constexpr auto allCases() {
    std::array<E, JsonEnumTraits<E>::rawValues.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

template <JsonEnum E>
void toJson(JsonWriter& w, E v) {
    w.write(rawValue(v));
}

template <JsonEnum E>
void fromJson(const JsonReader& r, E& out) {
    out = r.rawValue(fromRawValue<E>, JsonEnumTraits<E>::typeName);
}

}  // namespace pelisk
