#pragma once
// The export formats the importer reads, with their raw values ("auto",
// "apple_csv", "browser_csv", "bitwarden_json", "pelisk_json"): rawValue(),
// fromRawValue<VaultImportFormat>() (exact, case-sensitive) and
// allCases<VaultImportFormat>() in declaration order. Automatic detection is
// what every caller in the program asks for.
#include <array>
#include <string_view>

#include "json/JsonFields.hpp"

namespace pelisk {

enum class VaultImportFormat {
    autoDetect,
    applePasswordsCSV,
    browserCSV,
    bitwardenJSON,
    peliskJSON,
};

template <>
struct JsonEnumTraits<VaultImportFormat> {
    static constexpr std::string_view typeName = "VaultImportFormat";
    static constexpr std::array<std::string_view, 5> rawValues = {"auto", "apple_csv", "browser_csv",
                                                                  "bitwarden_json", "pelisk_json"};
};

}  // namespace pelisk
