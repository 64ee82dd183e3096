#pragma once
// The one decoding error of every JSON reader: its kind, the coding path from
// the top-level value to the failing place ("details.login._0.username",
// "[3].summary.id") and a short English description.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class JsonError : public PeliskError {
public:
    enum class Kind {
        keyNotFound,    // a required member is missing
        valueNotFound,  // a required value is null
        typeMismatch,   // the value has another JSON type (also the union's key count)
        dataCorrupted,  // not JSON, or a text or number that does not parse or fit
    };

    JsonError(Kind kind, std::string path, std::string description);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

    std::string errorDescription() const override;

private:
    Kind kind_;
    std::string path_;
    std::string description_;
};

const char* jsonErrorKindName(JsonError::Kind kind);

}  // namespace pelisk
