// Plaintext exports.
//
// JSON: an array of FullVaultItem objects in the model's coding, every field
// of summary and secret, trashed items included; indented by two spaces,
// members of every object in ascending byte order of their names, dates as
// "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds), "/" inside strings written as
// "\/", UTF-8. Our importer reads it back as the program's own JSON.
//
// CSV: the header line "Title,URL,Username,Password,Notes,OTPAuth", then one
// line per item outside the trash, lines joined by a single LF and no LF after
// the last one. A value holding ",", '"' or a line break (LF, CR, and VT, FF,
// NEL, LS, PS, which the importer also ends rows at) is written in double
// quotes with every '"' doubled (line breaks stay inside the quotes); every other
// value is written as it is, untrimmed. Username is the item's auto-type user
// name; OTPAuth the stored TOTP secret, character for character.
#include <string>

#include "interchange/VaultImporterExporter.hpp"
#include "json/Json.hpp"

namespace pelisk::VaultImporterExporter {
namespace {

// Besides LF and CR, the line breaks our importer ends rows at (VT, FF, NEL,
// LS, PS): a value holding one unquoted would not come back as one cell.
bool needsQuotes(std::string_view value) {
    if (value.find_first_of(",\"\n\r\v\f") != std::string_view::npos) return true;
    for (std::string_view lineBreak : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (value.find(lineBreak) != std::string_view::npos) return true;
    return false;
}

void appendCsvValue(std::string& line, std::string_view value) {
    if (!needsQuotes(value)) {
        line.append(value);
        return;
    }
    line.push_back('"');
    for (char c : value) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

}  // namespace

Bytes exportPeliskJSON(const std::vector<FullVaultItem>& items) {
    std::string text = encodeJson(items, JsonWriteOptions::interchange());
    Bytes bytes(text.begin(), text.end());
    secureWipe(text);
    return bytes;
}

std::string exportAppleCompatibleCSV(const std::vector<FullVaultItem>& items) {
    std::string csv = "Title,URL,Username,Password,Notes,OTPAuth";
    // Reserved up front so that growing never leaves copies of secrets behind
    // in freed memory: a quoted value takes at most twice its length plus two.
    std::size_t bound = csv.size();
    for (const FullVaultItem& item : items) {
        const std::size_t values = item.summary.title.size() + item.summary.primaryURL.value_or("").size() +
                                   item.secret.primaryUsernameForAutoType().size() +
                                   item.secret.password.size() + item.secret.notes.size() +
                                   item.secret.totpSecret.value_or("").size();
        bound += 2 * values + 6 * 2 + 6;
    }
    csv.reserve(bound);
    for (const FullVaultItem& item : items) {
        if (item.summary.isTrashed) continue;
        csv.push_back('\n');
        appendCsvValue(csv, item.summary.title);
        csv.push_back(',');
        appendCsvValue(csv, item.summary.primaryURL.value_or(std::string()));
        csv.push_back(',');
        appendCsvValue(csv, item.secret.primaryUsernameForAutoType());
        csv.push_back(',');
        appendCsvValue(csv, item.secret.password);
        csv.push_back(',');
        appendCsvValue(csv, item.secret.notes);
        csv.push_back(',');
        appendCsvValue(csv, item.secret.totpSecret.value_or(std::string()));
    }
    return csv;
}

}  // namespace pelisk::VaultImporterExporter
