#pragma once
// The translations built into the program: the twelve category names and six
// relation names, for every language but Vietnamese (whose texts are the keys).
#include "i18n/AppLanguage.hpp"
#include "i18n/StringTable.hpp"

namespace pelisk {

// Nothing for Vietnamese.
const StringTable* coreFallbackTable(AppLanguage language);

}  // namespace pelisk
