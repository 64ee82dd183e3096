#include "json/JsonWriter.hpp"

#include "json/Base64.hpp"
#include "json/JsonDates.hpp"

namespace pelisk {

JsonObjectWriter JsonWriter::object() {
    *target_ = OrderedJsonValue::object();
    return JsonObjectWriter(*this);
}

// The slot stays valid until the next member of this object is added; field()
// fills it at once.
JsonWriter JsonObjectWriter::member(std::string_view key) {
    return JsonWriter(writer_.value()[ZeroingString(key)], writer_.options());
}

void toJson(JsonWriter& w, const std::string& v) {
    w.value() = ZeroingString(v);
}
void toJson(JsonWriter& w, std::string_view v) {
    w.value() = ZeroingString(v);
}
void toJson(JsonWriter& w, const char* v) {
    w.value() = ZeroingString(v);
}
void toJson(JsonWriter& w, double v) {
    w.value() = v;
}

void toJson(JsonWriter& w, Date v) {
    switch (w.dateForm()) {
        case JsonDateForm::millisecondsSince1970:
            w.value() = v.millisecondsSince1970;
            return;
        case JsonDateForm::iso8601:
            w.value() = ZeroingString(formatIso8601(v));
            return;
        case JsonDateForm::secondsSince2001:
            w.value() = static_cast<double>(v.millisecondsSince1970 - 978307200000) / 1000.0;
            return;
    }
}

void toJson(JsonWriter& w, const Uuid& v) {
    w.value() = ZeroingString(v.uuidString());
}
void toJson(JsonWriter& w, const Bytes& v) {
    // The bytes may be a key: its text form is wiped once the tree holds it.
    std::string text = base64Encode(v);
    w.value() = ZeroingString(text);
    secureWipe(text);
}
void toJson(JsonWriter& w, const OrderedJsonValue& v) {
    w.value() = v;
}

}  // namespace pelisk
