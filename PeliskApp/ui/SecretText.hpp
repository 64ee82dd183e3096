#pragma once
// Conversions of secret text between the screens' QString and the model's
// UTF-8 that leave no copy behind: each buffer made on the way is overwritten
// before it is freed, and so is the old value that an assignment replaces.
#include <QString>

#include <optional>
#include <string>

namespace pelisk {

// Overwrites the string's characters and empties it. A buffer that another
// string still shares is only let go (the last one to hold it wipes it), and
// a literal's read-only data is left alone.
void wipeString(QString& text);

// Wipes the string when the scope ends (see wipeString for what it may be).
class WipeOnExit {
public:
    explicit WipeOnExit(QString& text) : text_(text) {}
    ~WipeOnExit() { wipeString(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QString& text_;
};

// target = text as UTF-8; target's old bytes are overwritten first.
void assignUtf8(std::string& target, const QString& text);
// The same for an optional value: empty text stores nothing.
void assignOptionalUtf8(std::optional<std::string>& target, const QString& text);

}  // namespace pelisk
