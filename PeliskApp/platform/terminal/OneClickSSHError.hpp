#pragma once
// Why a one-click SSH connection was not opened.
#include <string>

#include "base/PeliskError.hpp"

namespace pelisk {

class OneClickSSHError final : public PeliskError {
public:
    enum class Field { host, username, jumpHost };
    enum class Case { unsafeValue, scriptNotWritten, terminalNotOpened };

    // The value would reach ssh's command line as an option or split into words.
    static OneClickSSHError unsafeValue(Field field);
    static OneClickSSHError scriptNotWritten(std::string detail);
    static OneClickSSHError terminalNotOpened(std::string command);

    Case errorCase() const { return case_; }
    std::string errorDescription() const override;

private:
    OneClickSSHError(Case c, Field f, std::string detail) : case_(c), field_(f), detail_(std::move(detail)) {}

    Case case_;
    Field field_;
    std::string detail_;
};

}  // namespace pelisk
