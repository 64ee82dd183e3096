#include "json/JsonError.hpp"

#include <utility>

namespace pelisk {

JsonError::JsonError(Kind kind, std::string path, std::string description)
    : kind_(kind), path_(std::move(path)), description_(std::move(description)) {}

std::string JsonError::errorDescription() const {
    std::string text = "Dữ liệu JSON không đọc được (";
    text += jsonErrorKindName(kind_);
    if (!path_.empty()) {
        text += " tại \"";
        text += path_;
        text += '"';
    }
    text += "): ";
    text += description_;
    return text;
}

const char* jsonErrorKindName(JsonError::Kind kind) {
    switch (kind) {
        case JsonError::Kind::keyNotFound:
            return "keyNotFound";
        case JsonError::Kind::valueNotFound:
            return "valueNotFound";
        case JsonError::Kind::typeMismatch:
            return "typeMismatch";
        case JsonError::Kind::dataCorrupted:
            return "dataCorrupted";
    }
    return "unknown";
}

}  // namespace pelisk
