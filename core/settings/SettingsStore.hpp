#pragma once
// The preference store: a flat map from "plx."-prefixed keys to small typed
// values. The desktop program backs it with QSettings; tests and the command
// line use the in-memory store. A back end implements value/setValue/remove;
// the typed readers convert in one place, so a back end that hands integers
// and booleans back as text (an INI file does) reads the same:
//   integer  from an integer, a boolean (1/0) or a text of decimal digits
//            with an optional sign
//   boolean  from a boolean, an integer (non-zero is true) or the texts
//            true/false, yes/no, 1/0 in any letter case
//   string   from a text only
//   list     from a list of texts only
// A value of another kind reads as absent, as a missing key does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelisk {

using SettingsValue = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<SettingsValue> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, SettingsValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Whether the key holds a value of any kind.
    bool contains(std::string_view key) const { return value(key).has_value(); }

    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;

    void setString(std::string_view key, std::string v) { setValue(key, std::move(v)); }
    void setInteger(std::string_view key, std::int64_t v) { setValue(key, v); }
    void setBoolean(std::string_view key, bool v) { setValue(key, v); }
    void setStringList(std::string_view key, std::vector<std::string> v) { setValue(key, std::move(v)); }
};

// The process's standard store: the one the program installed at start, or
// an empty in-memory store until it does.
std::shared_ptr<SettingsStore> standardSettingsStore();
void setStandardSettingsStore(std::shared_ptr<SettingsStore> store);

}  // namespace pelisk
