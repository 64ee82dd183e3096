#pragma once
// Settings of one reader or writer. The date form belongs to the caller, never
// to the record: the vault file keeps milliseconds, interchange files ISO-8601.
namespace pelisk {

enum class JsonDateForm {
    millisecondsSince1970,  // a number; written as whole milliseconds
    iso8601,                // "2024-06-10T06:13:20Z"; whole seconds only
    secondsSince2001,       // a number of seconds since 2001-01-01T00:00:00Z
};

struct JsonReadOptions {
    JsonDateForm dateForm = JsonDateForm::millisecondsSince1970;

    static JsonReadOptions vault() { return {JsonDateForm::millisecondsSince1970}; }
    static JsonReadOptions interchange() { return {JsonDateForm::iso8601}; }
};

struct JsonWriteOptions {
    JsonDateForm dateForm = JsonDateForm::millisecondsSince1970;
    bool pretty = false;         // two-space indentation
    bool sortKeys = false;       // members of every object in ascending byte order of their names
    bool escapeSlashes = false;  // "/" written as "\/"

    // Compact, members in the order the encoder wrote them.
    static JsonWriteOptions vault() { return {}; }
    // Plaintext export files: indented, sorted, slashes escaped.
    static JsonWriteOptions interchange() { return {JsonDateForm::iso8601, true, true, true}; }
};

}  // namespace pelisk
