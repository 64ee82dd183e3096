#include "json/JsonWriter.hpp"

#include "json/Base64.hpp"
#include "json/JsonDates.hpp"

namespace pelisk {

JsonObjectWriter JsonWriter::object() {
    *target_ = nlohmann::ordered_json::object();
    return JsonObjectWriter(*this);
}

// The slot stays valid until the next member of this object is added; field()
// fills it at once.
JsonWriter JsonObjectWriter::member(std::string_view key) {
    return JsonWriter(writer_.value()[std::string(key)], writer_.options());
}

void toJson(JsonWriter& w, const std::string& v) { w.value() = v; }
void toJson(JsonWriter& w, std::string_view v) { w.value() = std::string(v); }
void toJson(JsonWriter& w, const char* v) { w.value() = std::string(v); }
void toJson(JsonWriter& w, double v) { w.value() = v; }

void toJson(JsonWriter& w, Date v) {
    switch (w.dateForm()) {
        case JsonDateForm::millisecondsSince1970: w.value() = v.millisecondsSince1970; return;
        case JsonDateForm::iso8601: w.value() = formatIso8601(v); return;
        case JsonDateForm::secondsSince2001:
            w.value() = static_cast<double>(v.millisecondsSince1970 - 978307200000) / 1000.0;
            return;
    }
}

void toJson(JsonWriter& w, const Uuid& v) { w.value() = v.uuidString(); }
void toJson(JsonWriter& w, const Bytes& v) { w.value() = base64Encode(v); }
void toJson(JsonWriter& w, const nlohmann::ordered_json& v) { w.value() = v; }

}  // namespace pelisk
