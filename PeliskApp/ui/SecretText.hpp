#pragma once
// Conversions of secret text between the screens' QString and the model's
// UTF-8 that leave no copy behind: each buffer made on the way is overwritten
// before it is freed, and so is the old value that an assignment replaces.
#include <QString>

#include <optional>
#include <string>

namespace pelisk {

// Overwrites the string's characters and empties it. Its buffer is written
// through even when shared, so only a string whose every sharer is done with
// the text may be given (a literal's read-only data is left alone).
void wipeString(QString& text);

// target = text as UTF-8; target's old bytes are overwritten first.
void assignUtf8(std::string& target, const QString& text);
// The same for an optional value: empty text stores nothing.
void assignOptionalUtf8(std::optional<std::string>& target, const QString& text);

}  // namespace pelisk
