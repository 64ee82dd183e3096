#pragma once
// Locale-aware comparison for list orders, on ICU collators at secondary
// strength: letter case is ignored, base letters and accents count.
// "Standard" comparison also compares runs of digits by their value, so
// "Item 2" sorts before "Item 10".
//
// A locale is an identifier such as "vi", "de" or "pt_BR". The overloads
// without one use the collation locale, which the localizer keeps in step
// with the active language (the text area knows nothing of languages).
// Collators are built once per thread and locale.
#include <compare>
#include <string>
#include <string_view>

namespace pelisk::text {

std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b, std::string_view locale);
std::weak_ordering compareStandard(std::string_view a, std::string_view b, std::string_view locale);

std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b);
std::weak_ordering compareStandard(std::string_view a, std::string_view b);

// Byte strings whose plain order (operator<) is compareStandard's order;
// for sorting many items without re-collating on every comparison.
std::string standardSortKey(std::string_view text, std::string_view locale);
std::string standardSortKey(std::string_view text);
// The same for compareCaseInsensitive's order.
std::string caseInsensitiveSortKey(std::string_view text, std::string_view locale);

// The locale used when none is given; "en" until set.
void setCollationLocale(std::string locale);
std::string collationLocale();

}  // namespace pelisk::text
