#pragma once
// Small pieces of the import wizard's screens: rounded cards drawn from a
// style sheet, a whole card that is one button, the drop zone and the radar
// ring.
#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QVariantAnimation>
#include <functional>

class QMimeData;

namespace pelisk::importui {

// The widget's palette colours the screens draw with: its text at 62 %, its
// control background and its window background at the given opacity.
QColor secondaryText(const QWidget* w);
QColor controlBackground(const QWidget* w, qreal alpha = 1.0);
QColor windowBackground(const QWidget* w, qreal alpha);

// "rgba(r, g, b, a)" for a style sheet.
QString css(const QColor& color);
// A frame named objectName with a rounded background and an optional border.
QFrame* card(const char* objectName, const QColor& fill, qreal radius, const QColor& border = QColor(),
             qreal borderWidth = 0, bool dashed = false, QWidget* parent = nullptr);
// A plain-text or rich-text label, word-wrapped.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr,
              bool rich = false);
// The symbol at size, in color.
QWidget* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent = nullptr);

// A button whose face is its layout's content on a rounded card.
class CardButton final : public QAbstractButton {
    Q_OBJECT
public:
    CardButton(const QColor& fill, const QColor& border, qreal borderWidth, qreal radius,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    qreal borderWidth_;
    qreal radius_;
};

// Accepts drags of local files only; hands a drop to its handler.
class DropZone final : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted NOTIFY isDropTargetedChanged)
public:
    explicit DropZone(std::function<bool(const QMimeData*)> onDrop, QWidget* parent = nullptr);
    bool isDropTargeted() const { return targeted_; }
    static bool carriesLocalFile(const QMimeData* data);

signals:
    void isDropTargetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool on);
    std::function<bool(const QMimeData*)> onDrop_;
    bool targeted_ = false;
};

// The radar: a ring that grows and fades from 64 pt at 38 % to 116 pt at 6 %
// over 1.35 s, eased out, again and again while pulsing, over a disc and the
// radio-waves symbol.
class RadarRingView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool radarPulse READ radarPulse WRITE setRadarPulse)
    Q_PROPERTY(qreal ringDiameter READ ringDiameter)
    Q_PROPERTY(qreal ringOpacity READ ringOpacity)
public:
    explicit RadarRingView(QWidget* parent = nullptr);
    bool radarPulse() const { return pulse_; }
    void setRadarPulse(bool on);
    qreal ringDiameter() const;
    qreal ringOpacity() const;
    QSize sizeHint() const override { return {124, 124}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool pulse_ = false;
    qreal phase_ = 0;
    QVariantAnimation animation_;
};

}  // namespace pelisk::importui
