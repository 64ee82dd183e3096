#pragma once
// The two looks of the program's push buttons on its light pages: the
// bordered one of ordinary actions and the bronze one of a screen's main
// action. Both leave room beside the label; the look's name is kept in the
// button's "peliskButtonStyle" property ("bordered", "prominent").
#include <QColor>

class QAbstractButton;

namespace pelisk::PeliskButtonStyle {

inline constexpr const char* property = "peliskButtonStyle";
// Between the label (or its symbol) and the button's edge, on either side.
inline constexpr int sidePadding = 12;

// A faint fill and rim; the label keeps the button's palette colour, so a
// destructive button stays red.
void bordered(QAbstractButton* button);
// Bronze gold with a deeper bronze rim, the label near black so it reads
// 4.5:1 or better on the gold.
void prominent(QAbstractButton* button);
// The label colour prominent() uses.
QColor prominentText();

}  // namespace pelisk::PeliskButtonStyle
