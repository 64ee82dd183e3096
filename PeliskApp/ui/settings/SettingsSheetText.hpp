#pragma once
// Small text helpers of the security settings sheet.
#include <QString>

class QWidget;

namespace pelisk {

namespace SettingsSheetText {

// "**bold**" and "`code`" of a view text as rich text, the rest escaped.
QString markup(const QString& text);
// The secondary foreground: the window text at reduced opacity.
void secondary(QWidget* widget);
// User-perceived characters (grapheme clusters), so "ệ" typed as e + two
// combining marks counts once.
int graphemeCount(const QString& text);

}  // namespace SettingsSheetText

}  // namespace pelisk
