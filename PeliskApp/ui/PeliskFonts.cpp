#include "ui/PeliskFonts.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace pelisk {

namespace {

QFont make(const QString& family, QFont::StyleHint hint, qreal pixelSize, QFont::Weight weight) {
    QFont f(family);
    f.setStyleHint(hint);
    // setPixelSize takes whole pixels only; the designs use halves (13.5), so the
    // size is given in points converted at the screen's logical resolution,
    // which comes out at exactly `pixelSize` logical pixels.
    qreal dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    f.setPointSizeF(pixelSize * 72.0 / dpi);
    f.setWeight(weight);
    return f;
}

}  // namespace

namespace PeliskFonts {

QFont system(qreal pixelSize, QFont::Weight weight) {
    return make(QStringLiteral("Noto Sans"), QFont::SansSerif, pixelSize, weight);
}

QFont monospaced(qreal pixelSize, QFont::Weight weight) {
    return make(QStringLiteral("DejaVu Sans Mono"), QFont::Monospace, pixelSize, weight);
}

QFont rounded(qreal pixelSize, QFont::Weight weight) {
    return system(pixelSize, weight);
}

void installApplicationFont(QApplication& app) {
    app.setFont(system(13));
}

}  // namespace PeliskFonts

}  // namespace pelisk
