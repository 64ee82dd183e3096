#pragma once
// The dark blue backdrop of the locked window: a diagonal gradient, a bronze
// and a blue orb drifting back and forth, and a soft white glow in the middle.
//
// The blurred orbs are rendered once, and the gradient with the still glow
// once per size, so a frame only copies pixmaps. A frame repaints one
// rectangle, around one orb that moved by a whole pixel, and nothing when none
// did. The motion runs while the backdrop is shown and pauses while it is
// hidden or its window is minimised.
//
// Glass surfaces inside it show a blurred copy of it: the same layers rendered
// once more with a stronger blur, which the backdrop paints itself where the
// surfaces lie (one pass for all of them), so a frame never blurs or scales.
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace pelisk {

class LiquidAmbientBackdrop : public QWidget {
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock; tests pass their own.
    using Clock = std::function<qint64()>;

    static constexpr qint64 legMilliseconds = 7500;

    explicit LiquidAmbientBackdrop(QWidget* parent = nullptr, Clock clock = {});
    ~LiquidAmbientBackdrop() override;

    struct OrbOffsets {
        QPointF bronze;
        QPointF blue;
    };
    // Offsets of the orbs' centres from the centre of an area of `size`;
    // `phase` 0 is the rest position, 1 the far end of the motion.
    static OrbOffsets orbOffsets(const QSizeF& size, qreal phase);

    // Eased position in the motion now: 0 at rest, 1 at the far end, then
    // back, each leg taking 7.5 s.
    qreal animationPhase() const;
    bool isAnimating() const { return running_; }
    // Holds the orbs at `phase` (screenshots, benchmarks); nullopt lets them move.
    // It repaints only around the orbs that moved.
    void freezeAt(std::optional<qreal> phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layers;
    void start();
    void stop();
    void updateRunning();
    // The orbs go to the phase now: both, or in a frame of the motion one of
    // those that moved.
    void advanceOrbs(bool both);
    // Around orb `which` where it covers anything at phase `from` or `to`;
    // empty if it is placed the same at both.
    QRect orbChange(int which, qreal from, qreal to) const;
    qint64 elapsed() const;
    void paintLayers(QPainter& p, const QRect& area, bool glass);
    const QPixmap& stillLayer(bool glass);

    Clock clock_;
    QTimer frameTimer_;
    bool running_ = false;
    qint64 runningSince_ = 0;
    qint64 accumulated_ = 0;
    std::optional<qreal> frozen_;
    qreal shownPhase_[2] = {0, 0};  // where the painted orbs are: bronze, blue
    int nextOrb_ = 0;
    QWidget* watchedWindow_ = nullptr;

    QPixmap still_[2];  // gradient and glow: plain, glass
    QSize stillSize_[2];
    qreal stillDpr_[2] = {0, 0};
    QImage cornerPiece_;  // scratch for the glass's rounded corners
};

}  // namespace pelisk
