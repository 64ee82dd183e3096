#pragma once
// Records and text enumerations describe themselves here: a record's fields
// with their member names, an enumeration's type name and raw values. The
// descriptions need no JSON library, so a model header includes only this;
// the coders of json/JsonReader.hpp and json/JsonWriter.hpp read them (see
// json/JsonRecord.hpp), and so do the record wipe and the model's equality.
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
// A text enumeration whose cases are 0..N-1 specializes JsonEnumTraits with
// its type name and raw values in case order.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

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
concept JsonRecord = requires {
    R::jsonFields();
};

// Calls visit(name, fieldOfA, fieldOfB) for every field, in order, while it
// returns true; true when every call did.
template <JsonRecord R, class Visit>
bool allJsonFields(const R& a, const R& b, Visit&& visit) {
    return std::apply([&](const auto&... f) { return (visit(f.name, a.*(f.member), b.*(f.member)) && ...); },
                      R::jsonFields());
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

}  // namespace pelisk
