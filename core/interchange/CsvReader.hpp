#pragma once
// The CSV dialect every supported export writes, read by user-perceived
// characters (extended grapheme clusters):
//   - only "," separates cells; ";" and tabs are ordinary characters;
//   - any line break (LF, VT, FF, CR, CR LF, NEL, LS, PS) ends a row outside
//     quotes; CR LF is one character and so one break;
//   - a '"' outside quotes opens quoting wherever it stands, also mid-cell,
//     and is not kept; inside quotes '""' is one '"' and a lone '"' closes
//     quoting, the cell going on after it; an unclosed quote runs to the end;
//   - a '"' or ',' with a combining mark on it is one character that is
//     neither, and stays in the cell;
//   - rows whose cells are all blank (spaces and tabs) are dropped; cells are
//     returned untrimmed.
#include <string>
#include <string_view>
#include <vector>

namespace pelisk::interchange_detail {

using CsvRow = std::vector<std::string>;

std::vector<CsvRow> parseCsvRows(std::string_view text);

}  // namespace pelisk::interchange_detail
