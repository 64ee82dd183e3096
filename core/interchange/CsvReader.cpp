#include "interchange/CsvReader.hpp"

#include <algorithm>

#include "text/Unicode.hpp"

namespace pelisk::interchange_detail {

std::vector<CsvRow> parseCsvRows(std::string_view text) {
    const std::vector<std::string_view> characters = text::splitGraphemes(text);
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string cell;
    bool quoted = false;

    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (quoted) {
            if (c == "\"") {
                if (i + 1 < characters.size() && characters[i + 1] == "\"") {
                    cell.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == "\"") {
            quoted = true;
        } else if (c == ",") {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (text::isLineBreak(text::firstCodePoint(c))) {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            cell.append(c);
        }
    }
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }

    std::erase_if(rows, [](const CsvRow& r) {
        return std::all_of(r.begin(), r.end(),
                           [](const std::string& s) { return text::trimWhitespace(s).empty(); });
    });
    return rows;
}

}  // namespace pelisk::interchange_detail
