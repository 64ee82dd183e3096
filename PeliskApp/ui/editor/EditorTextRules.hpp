#pragma once
// How the editor turns free text into stored values and back: the tags text,
// optional texts, and the two list rules (backup codes keep the identity of
// every code whose text is unchanged; seed words are plain words).
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "model/ItemKinds.hpp"
#include "model/SmallItemRecords.hpp"

namespace pelisk {

namespace EditorTextRules {

// Split at every ",", each piece trimmed of blanks and tabs (not line breaks),
// empty pieces dropped; order and duplicates kept.
std::vector<std::string> splitTags(const std::string& tagsText);
std::string joinTags(const std::vector<std::string>& tags);

// Absent shows as the empty text; the empty text is stored as absent, any
// other text exactly as typed.
QString showOptional(const std::optional<std::string>& value);
std::optional<std::string> storeOptional(const QString& text);

// The codes joined by two spaces.
QString backupCodesText(const std::vector<pelisk::BackupCodeItem>& codes);
// Pieces between white space and commas; a piece equal to a code of `before`
// is that code (its first match, id and used mark included), any other is a
// new unused code.
std::vector<pelisk::BackupCodeItem> parseBackupCodes(const QString& text,
                                                     const std::vector<pelisk::BackupCodeItem>& before);

// The words joined by one space; parsed back at white space only.
QString wordListText(const std::vector<std::string>& words);
std::vector<std::string> parseWordList(const QString& text);

// The title field's placeholder for a category (a view-text key).
QString titlePlaceholder(pelisk::VaultItemCategory category);

}  // namespace EditorTextRules

}  // namespace pelisk
