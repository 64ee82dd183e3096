#pragma once

class QLineEdit;

namespace pelisk {

// How long a single-line input may get. Qt's default of 32,767 characters
// cut longer pastes without a word; the limit here is far above any real
// value and well inside what one vault record holds (every field of an item
// at this length, escaped, stays under the store's 64 MiB per value), and
// input beyond it is refused with a visible hint.

namespace PeliskInputLimits {

inline constexpr int singleLineCharacters = 1 << 20;

// Sets the limit and shows the hint next to the field when input is refused.
void applySingleLineLimit(QLineEdit* input);

}  // namespace PeliskInputLimits

}  // namespace pelisk
