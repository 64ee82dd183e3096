#pragma once
// Base of every error enumeration of the system. Each subclass carries its case
// and payload and gives the Vietnamese message as errorDescription(); what()
// returns the same text so a generic catch still shows something sensible.
#include <exception>
#include <string>

namespace pelisk {

class PeliskError : public std::exception {
public:
    virtual std::string errorDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatCache_;
};

// The text the screens show for any error out of the core: a PeliskError's
// own message; for anything else a message of this system, never the
// library's English (which may also quote input).
std::string userFacingMessage(const std::exception& error);
// The same for the exception being handled (inside catch (...)) or any held one.
std::string userFacingMessage(const std::exception_ptr& error);

}  // namespace pelisk
