#pragma once
// The shared palette: five bronze and navy tones and the bronze gradient made
// of three of them. Screens read them by name so they all draw with one set of
// values; a colour only one screen uses stays in that screen.
#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace PeliskTheme {

const QColor& bronzeGold();
const QColor& bronzeLight();
const QColor& bronzeDeep();
const QColor& shieldNavyDark();
const QColor& shieldNavyMid();

// Light at the top-leading corner of `area`, gold in the middle, deep at the
// bottom-trailing corner. A new value on every call.
QLinearGradient bronzeGradient(const QRectF& area);

// `color` with its opacity replaced by `alpha` (0...1).
QColor withAlpha(const QColor& color, qreal alpha);
// An opaque sRGB colour from components between 0 and 1, with an opacity.
QColor rgb(qreal red, qreal green, qreal blue, qreal alpha = 1.0);

}  // namespace PeliskTheme
