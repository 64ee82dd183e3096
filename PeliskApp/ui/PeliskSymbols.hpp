#pragma once
// Symbols by name. Screens ask for a symbol by the name the designs use
// ("eye.fill", "terminal.fill", ...); the registry maps it to a monochrome SVG
// (a symbolic icon of the Adwaita theme, Debian's adwaita-icon-theme,
// CC-BY-SA-3.0 or LGPL-3, read where the system installs it; or one drawn
// here where Adwaita has nothing close) and renders it in the asked colour.
//
// Every widget showing a symbol carries its name in the dynamic property
// `symbolProperty`, so tests read back which symbol a control shows.
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <tuple>

class QAbstractButton;

namespace pelisk {

namespace PeliskSymbols {

inline constexpr const char* symbolProperty = "symbolName";

bool contains(const QString& name);
QStringList names();
// The SVG document for `name`; empty when the name is unknown or its icon
// file is missing.
QByteArray svg(const QString& name);
// `name` drawn in `color` into a square of `pixelSize` logical pixels; null
// (and a warning) when the name is unknown. Cached per name, colour and size.
QPixmap pixmap(const QString& name, qreal pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, qreal pixelSize, const QColor& color);
// Sets the button's icon, icon size and symbol property.
void apply(QAbstractButton* button, const QString& name, qreal pixelSize, const QColor& color);

}  // namespace PeliskSymbols

// One symbol, centred in its rectangle.
class PeliskSymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    explicit PeliskSymbolView(const QString& name = {}, qreal pixelSize = 14, QColor color = Qt::white,
                              QWidget* parent = nullptr);

    QString symbolName() const { return name_; }
    void setSymbol(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void setPixelSize(qreal pixelSize);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pixelSize_;
    QColor color_;
    QPixmap pixmap_;
    std::tuple<QString, QRgb, qreal, qreal> pixmapKey_;
};

}  // namespace pelisk
