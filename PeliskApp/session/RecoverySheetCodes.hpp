#pragma once
// The printable recovery codes of one 2-of-3 split of the vault key, as the
// session hands them to the sheet printer. The codes are wiped when the last
// holder lets go.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Bytes.hpp"

namespace pelisk {

struct RecoverySheetCode {
    int index = 0;
    int threshold = 0;
    int total = 0;
    std::string code;  // "PLX1-…"
};

struct RecoverySheetCodes {
    std::vector<RecoverySheetCode> sheets;

    RecoverySheetCodes() = default;
    ~RecoverySheetCodes() {
        for (auto& sheet : sheets) secureWipe(sheet.code);
    }
    RecoverySheetCodes(const RecoverySheetCodes&) = delete;
    RecoverySheetCodes& operator=(const RecoverySheetCodes&) = delete;
};

}  // namespace pelisk
