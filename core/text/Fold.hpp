#pragma once
// Search folding: the key under which texts are matched regardless of case,
// diacritics and character width. đ and Đ become d first (they carry no
// decomposable mark), then each character is canonically decomposed, width
// variants (full-width Latin, half-width kana, the ideographic space) become
// their ordinary forms, case is folded and non-spacing marks are dropped.
// "Đà Nẵng" folds to "da nang", "ＡＢＣ" to "abc".
//
// Runs over every searched field of every item on each keystroke, so ASCII
// takes a copy-and-lower path and the Basic Multilingual Plane goes through
// a table filled block by block on first use.
#include <string>
#include <string_view>

namespace pelisk::text {

std::string foldForSearch(std::string_view utf8);

}  // namespace pelisk::text
