#pragma once
// Why a one-click database shell was not opened.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class OneClickDatabaseError final : public PeliskError {
public:
    enum class Field { host, username, databaseName };
    enum class Case { unsafeValue, scriptNotWritten, terminalNotOpened };

    // The value would reach the client's command line as an option or split into words.
    static OneClickDatabaseError unsafeValue(Field field);
    static OneClickDatabaseError scriptNotWritten(std::string detail);
    static OneClickDatabaseError terminalNotOpened(std::string command);

    Case errorCase() const { return case_; }
    Field field() const { return field_; }
    std::string errorDescription() const override;

private:
    OneClickDatabaseError(Case c, Field f, std::string detail)
        : case_(c), field_(f), detail_(std::move(detail)) {}

    Case case_;
    Field field_;
    std::string detail_;
};

}  // namespace pelisk
