#pragma once
// Equality of the item model's records: every field in declaration order,
// texts by Unicode canonical equivalence, lists element by element, optionals
// when both are absent or both hold equal values, everything else by ==.
#include <optional>
#include <string>
#include <vector>

#include "json/JsonFields.hpp"
#include "text/Unicode.hpp"

namespace pelisk {

inline bool sameValue(const std::string& a, const std::string& b) {
    return a == b || text::canonicallyEquivalent(a, b);
}

template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

template <class T>
bool sameValue(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameValue(*a, *b);
}

template <class T>
bool sameValue(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) return false;
    }
    return true;
}

template <JsonRecord R>
bool sameRecord(const R& a, const R& b) {
    return allJsonFields(a, b,
                         [](std::string_view, const auto& x, const auto& y) { return sameValue(x, y); });
}

}  // namespace pelisk
