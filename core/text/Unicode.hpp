#pragma once
// ICU-backed text toolkit shared by the whole core. All texts are UTF-8;
// invalid sequences read as U+FFFD.
//
// Character classes follow the usual Unicode definitions:
//   horizontal white space  general category Zs plus TAB (U+0009)
//   line break              LF, VT, FF, CR, NEL (U+0085), LS (U+2028), PS (U+2029);
//                           CR LF counts as one break
//   white space             the White_Space property: horizontal white space
//                           and line breaks together
// A user-perceived character (extended grapheme cluster) belongs to a class
// when its first code point does.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelisk::text {

// Canonical composition (NFC).
std::string nfc(std::string_view utf8);

// Unicode canonical equivalence: equal after canonical decomposition.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// --- code points --------------------------------------------------------

bool isHorizontalWhitespace(char32_t c);
bool isLineBreak(char32_t c);
bool isWhitespace(char32_t c);
bool isLetter(char32_t c);  // Alphabetic property
bool isNumber(char32_t c);  // any Numeric_Type (digits, numerals, fractions ...)

// First code point of the text; U+FFFD for invalid UTF-8, 0 for empty text.
char32_t firstCodePoint(std::string_view utf8);

// Decodes the text into code points.
std::u32string toCodePoints(std::string_view utf8);
// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// --- trimming (both ends, by code point) --------------------------------

// Spaces and tabs; line breaks stay.
std::string trimWhitespace(std::string_view utf8);
// White space and line breaks.
std::string trimWhitespaceAndNewlines(std::string_view utf8);
// Any code point of `set`.
std::string trimCharacters(std::string_view utf8, std::u32string_view set);

// --- splitting ------------------------------------------------------------

// Pieces between runs of white-space characters; no empty pieces.
std::vector<std::string> splitOnWhitespace(std::string_view utf8);

// Pieces between occurrences of one ASCII separator, as views into text (which
// must outlive them); empty pieces only when keepEmpty.
std::vector<std::string_view> splitOnCharacter(std::string_view text, char separator, bool keepEmpty = false);
// Lines separated by any line break (CR LF is one); empty lines kept, so a
// text of n breaks gives n + 1 lines.
std::vector<std::string> splitLines(std::string_view utf8);
// The same lines as views into `utf8`, which must outlive the result; for
// secret texts, whose lines should not be copied.
std::vector<std::string_view> splitLineViews(std::string_view utf8);

// --- user-perceived characters (extended grapheme clusters) ---------------

// Views into `utf8`, which must outlive the result.
std::vector<std::string_view> splitGraphemes(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);
// The first / last n characters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view utf8, std::size_t n);
std::string graphemeSuffix(std::string_view utf8, std::size_t n);

// --- case, independent of any locale --------------------------------------

std::string lowercase(std::string_view utf8);
std::string uppercase(std::string_view utf8);

}  // namespace pelisk::text
