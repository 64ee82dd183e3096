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

}  // namespace pelisk
