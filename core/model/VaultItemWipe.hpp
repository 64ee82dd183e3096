#pragma once
// Wipes every text of a decoded item record (passwords, notes, details,
// custom fields, history) before a working copy is dropped. Walks the
// records through their declared JSON fields, so a field added later is
// wiped too; a member of a type not handled here does not compile.
#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/Bytes.hpp"
#include "base/Date.hpp"
#include "base/Uuid.hpp"
#include "json/JsonFields.hpp"
#include "model/VaultItem.hpp"

namespace pelisk::storewipe {

// Entries of password history an item keeps.
inline constexpr std::size_t kMaxPasswordHistory = 30;

template <class T>
concept Plain =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, Uuid> || std::is_same_v<T, Date>;

template <Plain T>
void wipe(T&) {}
inline void wipe(std::string& text) {
    secureWipe(text);
}
inline void wipe(Bytes& bytes) {
    secureWipe(bytes);
}
inline void wipe(VaultCategoryDetails::SecureNote&) {}
template <class T>
void wipe(std::optional<T>& value);
template <class T>
void wipe(std::vector<T>& values);
template <JsonRecord R>
void wipe(R& record);
inline void wipe(VaultCategoryDetails& details);

template <class T>
void wipe(std::optional<T>& value) {
    if (value) wipe(*value);
}

template <class T>
void wipe(std::vector<T>& values) {
    for (auto& value : values) wipe(value);
}

template <JsonRecord R>
void wipe(R& record) {
    std::apply([&](const auto&... field) { (wipe(record.*(field.member)), ...); }, R::jsonFields());
}

inline void wipe(VaultCategoryDetails& details) {
    std::visit([](auto& payload) { wipe(payload); }, details.payload());
}

// Puts entry first and keeps at most limit entries, leaving no copy of a
// dropped or moved entry in memory that is let go.
template <class T>
void insertFirstKeepingAtMost(std::vector<T>& list, T entry, std::size_t limit) {
    std::vector<T> next;
    next.reserve(std::min(list.size() + 1, limit));
    next.push_back(std::move(entry));
    for (const T& kept : list) {
        if (next.size() >= limit) break;
        next.push_back(kept);
    }
    wipe(entry);
    wipe(list);
    list.swap(next);
}

// Wipes the held secret when the scope ends, on every path.
struct WipedSecret {
    VaultItemSecret& secret;
    ~WipedSecret() { wipe(secret); }
};

}  // namespace pelisk::storewipe
