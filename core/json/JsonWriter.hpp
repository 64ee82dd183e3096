#pragma once
// Writing typed values as a JSON tree whose object members keep the order the
// encoder wrote them in; see json/Json.hpp.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/JsonFields.hpp"
#include "json/JsonValue.hpp"

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "json/JsonOptions.hpp"

namespace pelisk {

class JsonObjectWriter;

// Writes into one slot of the output tree, with its own copy of the settings.
class JsonWriter {
public:
    JsonWriter(OrderedJsonValue& target, const JsonWriteOptions& options)
        : target_(&target), options_(options) {}

    OrderedJsonValue& value() { return *target_; }
    const JsonWriteOptions& options() const { return options_; }
    JsonDateForm dateForm() const { return options_.dateForm; }

    // Writes v through toJson(JsonWriter&, const T&).
    template <class T>
    void write(const T& v);
    // Makes the slot an empty object and returns its member writer.
    JsonObjectWriter object();

private:
    OrderedJsonValue* target_;
    JsonWriteOptions options_;
};

class JsonObjectWriter {
public:
    explicit JsonObjectWriter(JsonWriter writer) : writer_(writer) {}

    template <class T>
    JsonObjectWriter& field(std::string_view key, const T& v) {
        member(key).write(v);
        return *this;
    }
    // Left out when absent, never written as null.
    template <class T>
    JsonObjectWriter& optional(std::string_view key, const std::optional<T>& v) {
        if (v) member(key).write(*v);
        return *this;
    }
    // The slot of one member, for values written by hand.
    JsonWriter member(std::string_view key);

private:
    JsonWriter writer_;
};

// Built-in value types. Records add their own toJson beside their type.
void toJson(JsonWriter& w, const std::string& v);
void toJson(JsonWriter& w, std::string_view v);
void toJson(JsonWriter& w, const char* v);
void toJson(JsonWriter& w, double v);
void toJson(JsonWriter& w, Date v);
void toJson(JsonWriter& w, const Uuid& v);
void toJson(JsonWriter& w, const Bytes& v);  // Base64 text
void toJson(JsonWriter& w, const OrderedJsonValue& v);

// Constrained so that pointers and other scalars never turn into a flag.
template <std::same_as<bool> B>
void toJson(JsonWriter& w, B v) {
    w.value() = static_cast<bool>(v);
}

template <std::integral I>
requires(!std::same_as<I, bool>) void toJson(JsonWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
        w.value() = static_cast<std::int64_t>(v);
    } else {
        w.value() = static_cast<std::uint64_t>(v);
    }
}

template <class T>
void toJson(JsonWriter& w, const std::vector<T>& v) {
    w.value() = OrderedJsonValue::array();
    for (const T& element : v) {
        w.value().push_back(nullptr);
        JsonWriter(w.value().back(), w.options()).write(element);
    }
}

// Records and text enumerations described in json/JsonFields.hpp.
namespace detail {
template <class T>
void writeJsonField(JsonObjectWriter& o, std::string_view name, const T& v) {
    o.field(name, v);
}
template <class T>
void writeJsonField(JsonObjectWriter& o, std::string_view name, const std::optional<T>& v) {
    o.optional(name, v);
}
}  // namespace detail

template <JsonRecord R>
void toJson(JsonWriter& w, const R& v) {
    auto o = w.object();
    std::apply([&](const auto&... f) { (detail::writeJsonField(o, f.name, v.*(f.member)), ...); },
               R::jsonFields());
}

template <JsonEnum E>
void toJson(JsonWriter& w, E v) {
    w.write(rawValue(v));
}

template <class T>
void JsonWriter::write(const T& v) {
    toJson(*this, v);
}

}  // namespace pelisk
