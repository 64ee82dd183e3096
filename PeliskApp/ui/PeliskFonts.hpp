#pragma once
// Fonts of the look. Sizes are logical pixels, as the designs give them.
// Noto Sans and DejaVu Sans Mono (Debian's fonts-noto-core and
// fonts-dejavu-core) both cover Vietnamese.
#include <QFont>

class QApplication;

namespace pelisk {

namespace PeliskFonts {

QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The rounded design has no Debian face of its own; the system face stands in.
QFont rounded(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Makes the system face the application's default font.
void installApplicationFont(QApplication& app);

}  // namespace PeliskFonts

}  // namespace pelisk
