#include "ui/LiquidAmbientBackdrop.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWindow>
#include <QtMath>
#include <algorithm>

#include "ui/GlassPainting.hpp"
#include "ui/LiquidGlassSurface.hpp"
#include "ui/PeliskTheme.hpp"

namespace pelisk {

namespace {

// How much more the glass blurs what lies behind it.
constexpr qreal glassExtraBlur = 16;

struct Orb {
    QSizeF frame;
    qreal startRadius, endRadius, blur;
    QColor stops[3];
};

const Orb& bronzeOrb() {
    static const Orb o{{560, 560},
                       10,
                       290,
                       36,
                       {PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.32),
                        PeliskTheme::withAlpha(PeliskTheme::bronzeDeep(), 0.08), Qt::transparent}};
    return o;
}
const Orb& blueOrb() {
    static const Orb o{{600, 600},
                       12,
                       310,
                       42,
                       {PeliskTheme::rgb(0.18, 0.55, 0.98, 0.32), PeliskTheme::rgb(0.35, 0.28, 0.88, 0.10),
                        Qt::transparent}};
    return o;
}
const Orb& glow() {
    static const Orb o{
        {520, 340}, 5, 240, 24, {PeliskTheme::rgb(1, 1, 1, 0.10), Qt::transparent, Qt::transparent}};
    return o;
}

// An orb blurred by `blur`, with room for the blur around its frame.
struct OrbImage {
    QPixmap pixmap;
    QPointF margin;
    QImage kept;  // the pixmap's pixels, for the orb's reach
};

// `faint`: alpha at and below which the blur's fringe is dropped.
OrbImage renderOrb(const Orb& orb, qreal blur, qreal dpr, int faint) {
    const qreal margin = blur * 1.2;
    const QSizeF outer = orb.frame + QSizeF(2 * margin, 2 * margin);
    QImage image((outer * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        const QRectF frame(QPointF(margin, margin), orb.frame);
        // Circle or ellipse: the frame decides; the gradient stays circular.
        QRadialGradient g(frame.center(), orb.endRadius);
        const qreal first = orb.startRadius / orb.endRadius;
        g.setColorAt(0, orb.stops[0]);
        g.setColorAt(first, orb.stops[0]);
        if (orb.stops[1] != orb.stops[2]) g.setColorAt(first + (1 - first) / 2, orb.stops[1]);
        g.setColorAt(1, orb.stops[2]);
        QPainterPath shape;
        shape.addEllipse(frame);
        p.fillPath(shape, g);
    }
    // Blurred at half size: the orbs are soft, and it keeps the one-time cost low.
    QImage half = image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    GlassPainting::blur(half, blur * dpr / 2);
    image = half.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Only the part with any colour is kept: a frame then blends no empty pixels.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) <= faint)
                line[x] = 0;
            else {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    }
    if (bottom < top) return {QPixmap(), QPointF(margin, margin), QImage()};
    // Whole logical pixels, so the trimmed image stays on the pixel grid.
    const int d = qCeil(dpr);
    left -= left % d, top -= top % d;
    const QRect keep = QRect(QPoint(left, top), QPoint(right, bottom));
    const QImage kept = image.copy(keep);
    OrbImage out{QPixmap::fromImage(kept), QPointF(margin, margin) - QPointF(keep.topLeft()) / dpr, kept};
    out.pixmap.setDevicePixelRatio(dpr);
    return out;
}

// Where a moving orb has any colour around its centre, plain and glass
// together, in logical pixels.
struct OrbReach {
    QRect bounds;

    void add(const QImage& image, const QPointF& topLeft, qreal dpr) {
        int top = image.height(), bottom = -1, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) != 0) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
        }
        if (bottom < top) return;
        // A pixel to spare each way: the pixmaps are placed on the device grid.
        const QRect part(
            QPoint(qFloor(topLeft.x() + left / dpr) - 1, qFloor(topLeft.y() + top / dpr) - 1),
            QPoint(qCeil(topLeft.x() + (right + 1) / dpr) + 1, qCeil(topLeft.y() + (bottom + 1) / dpr) + 1));
        bounds |= part;
    }
};

// The three orbs, plain and for the glass, and the moving ones' reach; made
// once per device pixel ratio.
struct OrbCache {
    qreal dpr = 0;
    OrbImage images[2][3];
    OrbReach reach[2];
};

const OrbCache& orbCache(qreal dpr) {
    static OrbCache cache;
    if (cache.dpr != dpr) {
        const Orb* orbs[] = {&bronzeOrb(), &blueOrb(), &glow()};
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 3; ++i)
                // A moving orb's faintest fringe, a level at most, is not worth
                // repainting each frame; the still glow keeps all of its own.
                cache.images[g][i] =
                    renderOrb(*orbs[i], orbs[i]->blur + (g ? glassExtraBlur : 0), dpr, i < 2 ? 1 : 0);
        for (int i = 0; i < 2; ++i) {
            cache.reach[i] = {};
            const QPointF halfFrame(orbs[i]->frame.width() / 2, orbs[i]->frame.height() / 2);
            for (int g = 0; g < 2; ++g)
                cache.reach[i].add(cache.images[g][i].kept, -halfFrame - cache.images[g][i].margin, dpr);
        }
        cache.dpr = dpr;
    }
    return cache;
}

const OrbImage& orbImage(int which, bool glass, qreal dpr) {
    return orbCache(dpr).images[glass ? 1 : 0][which];
}

void fillGradient(QPainter& p, const QRectF& area) {
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, PeliskTheme::rgb(0.03, 0.05, 0.11));
    g.setColorAt(0.5, PeliskTheme::rgb(0.06, 0.10, 0.20));
    g.setColorAt(1, PeliskTheme::rgb(0.04, 0.07, 0.15));
    p.fillRect(area, g);
}

qreal easeInOut(qreal t) {
    // The standard ease-in-out curve: cubic Bézier (0.42, 0) (0.58, 1).
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(t);
}

QPointF placeOrb(const QSizeF& area, const QSizeF& frame, const OrbImage& image, QPointF offset) {
    const QPointF centre(area.width() / 2, area.height() / 2);
    return centre + offset - QPointF(frame.width() / 2, frame.height() / 2) - image.margin;
}

// Whole device pixels keep the copy a plain blit; a soft orb never shows the step.
QPointF onPixelGrid(const QPointF& where, qreal dpr) {
    return QPointF(qRound(where.x() * dpr) / dpr, qRound(where.y() * dpr) / dpr);
}

const Orb& movingOrb(int which) {
    return which == 0 ? bronzeOrb() : blueOrb();
}

// Where the pixmap of a moving orb goes.
QPointF placeMovingOrb(int which, bool glass, const QSizeF& area, const LiquidAmbientBackdrop::OrbOffsets& at,
                       qreal dpr) {
    return onPixelGrid(
        placeOrb(area, movingOrb(which).frame, orbImage(which, glass, dpr), which == 0 ? at.bronze : at.blue),
        dpr);
}

}  // namespace

LiquidAmbientBackdrop::LiquidAmbientBackdrop(QWidget* parent, Clock clock)
    : QWidget(parent), clock_(std::move(clock)) {
    if (!clock_) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clock_ = [timer] { return timer->elapsed(); };
    }
    setObjectName(QStringLiteral("ambientBackdrop"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { advanceOrbs(false); });
}

LiquidAmbientBackdrop::~LiquidAmbientBackdrop() = default;

LiquidAmbientBackdrop::OrbOffsets LiquidAmbientBackdrop::orbOffsets(const QSizeF& size, qreal phase) {
    const qreal w = size.width(), h = size.height();
    auto mix = [phase](qreal rest, qreal far) { return rest + (far - rest) * phase; };
    return {QPointF(w * mix(-0.24, -0.16), h * mix(-0.12, -0.20)),
            QPointF(w * mix(0.16, 0.24), h * mix(0.25, 0.18))};
}

qint64 LiquidAmbientBackdrop::elapsed() const {
    return accumulated_ + (running_ ? clock_() - runningSince_ : 0);
}

qreal LiquidAmbientBackdrop::animationPhase() const {
    if (frozen_) return *frozen_;
    const qint64 t = elapsed();
    const qint64 leg = t / legMilliseconds;
    const qreal within = static_cast<qreal>(t % legMilliseconds) / static_cast<qreal>(legMilliseconds);
    return easeInOut(leg % 2 == 0 ? within : 1 - within);
}

void LiquidAmbientBackdrop::freezeAt(std::optional<qreal> phase) {
    frozen_ = phase;
    updateRunning();
    advanceOrbs(true);
}

void LiquidAmbientBackdrop::start() {
    if (running_) return;
    running_ = true;
    runningSince_ = clock_();
    frameTimer_.start();
    advanceOrbs(true);
}

QRect LiquidAmbientBackdrop::orbChange(int which, qreal from, qreal to) const {
    const qreal dpr = devicePixelRatioF();
    const QSizeF whole(size());
    const OrbOffsets before = orbOffsets(whole, from), after = orbOffsets(whole, to);
    if (placeMovingOrb(which, false, whole, before, dpr) == placeMovingOrb(which, false, whole, after, dpr) &&
        placeMovingOrb(which, true, whole, before, dpr) == placeMovingOrb(which, true, whole, after, dpr))
        return {};
    const QRect& reach = orbCache(dpr).reach[which].bounds;
    const QPointF centre(whole.width() / 2, whole.height() / 2);
    QRect out;
    for (const QPointF& offset :
         {which == 0 ? before.bronze : before.blue, which == 0 ? after.bronze : after.blue})
        out |= reach.translated((centre + offset).toPoint()).adjusted(-1, -1, 1, 1);
    return out;
}

void LiquidAmbientBackdrop::advanceOrbs(bool both) {
    const qreal phase = animationPhase();
    QRect moved[2];
    for (int i = 0; i < 2; ++i) {
        if (isVisible()) moved[i] = orbChange(i, shownPhase_[i], phase);
        // Placed the same, it paints the same pixels.
        if (moved[i].isEmpty()) shownPhase_[i] = phase;
    }
    if (both) {
        for (int i = 0; i < 2; ++i)
            if (!moved[i].isEmpty()) {
                update(moved[i]);
                shownPhase_[i] = phase;
            }
        return;
    }
    // One orb a frame: what changes is then one rectangle, which the backdrop
    // and everything on it repaint through the raster engine's fast paths (a
    // region of several takes its slower path, spread over worker threads).
    // An orb moves less than a pixel a frame, so the other one, a frame later,
    // is not seen to lag.
    for (int k = 0; k < 2; ++k) {
        const int i = (nextOrb_ + k) % 2;
        if (moved[i].isEmpty()) continue;
        update(moved[i]);
        shownPhase_[i] = phase;
        nextOrb_ = 1 - i;
        return;
    }
}

void LiquidAmbientBackdrop::stop() {
    if (!running_) return;
    accumulated_ += clock_() - runningSince_;
    running_ = false;
    frameTimer_.stop();
}

void LiquidAmbientBackdrop::updateRunning() {
    QWidget* win = window();
    if (win != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = win;
        if (win && win != this) win->installEventFilter(this);
    }
    const bool minimised = win && (win->windowState() & Qt::WindowMinimized);
    if (isVisible() && !minimised && !frozen_)
        start();
    else
        stop();
}

void LiquidAmbientBackdrop::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateRunning();
}

void LiquidAmbientBackdrop::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateRunning();
}

bool LiquidAmbientBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::WindowStateChange ||
                                      event->type() == QEvent::Hide || event->type() == QEvent::Show))
        updateRunning();
    return QWidget::eventFilter(watched, event);
}

const QPixmap& LiquidAmbientBackdrop::stillLayer(bool glass) {
    const int g = glass ? 1 : 0;
    const qreal dpr = devicePixelRatioF();
    if (stillSize_[g] != size() || stillDpr_[g] != dpr) {
        QPixmap pm(size() * dpr);
        pm.setDevicePixelRatio(dpr);
        QPainter p(&pm);
        fillGradient(p, QRectF(QPointF(0, 0), QSizeF(size())));
        const OrbImage& image = orbImage(2, glass, dpr);
        p.drawPixmap(placeOrb(QSizeF(size()), glow().frame, image, {}), image.pixmap);
        p.end();
        still_[g] = pm;
        stillSize_[g] = size();
        stillDpr_[g] = dpr;
    }
    return still_[g];
}

void LiquidAmbientBackdrop::paintLayers(QPainter& p, const QRect& area, bool glass) {
    // Each layer is copied only where it meets `area`: plain blits, which the
    // raster engine does far faster than drawing through a clip.
    const qreal dpr = devicePixelRatioF();
    auto blit = [&](const QPixmap& pm, const QPointF& at) {
        if (pm.isNull()) return;
        const QRectF placed(at, QSizeF(pm.size()) / dpr);
        const QRectF part = placed.intersected(QRectF(area));
        if (part.isEmpty()) return;
        p.drawPixmap(part, pm, QRectF((part.topLeft() - at) * dpr, part.size() * dpr));
    };
    blit(stillLayer(glass), QPointF(0, 0));
    const QSizeF whole(size());
    // The orbs where the last frames put them, so a repaint of any part
    // between frames matches the rest.
    for (const int which : {0, 1})
        blit(orbImage(which, glass, dpr).pixmap,
             placeMovingOrb(which, glass, whole, orbOffsets(whole, shownPhase_[which]), dpr));
}

void LiquidAmbientBackdrop::paintEvent(QPaintEvent* event) {
    const QRegion dirty = event->region();
    // The glass surfaces inside are painted here, for all of them at once:
    // their straight parts like the rest, from the more blurred layers; each
    // rounded corner through a small image masked by the surface's shape. The
    // surfaces then only lay their tint and sheen on top.
    QRegion straight;
    struct Corner {
        QRect square;  // in this widget
        QPoint inGlass;
        const LiquidGlassSurface* glass;
    };
    QVector<Corner> corners;
    for (const LiquidGlassSurface* glass : findChildren<LiquidGlassSurface*>()) {
        if (!glass->isVisible() || glass->size().isEmpty() || glass->window() != window()) continue;
        // Only where the glass itself shows: an ancestor may clip it.
        const QRegion shown = glass->visibleRegion();
        if (shown.isEmpty()) continue;
        const QPoint offset = glass->mapTo(this, QPoint(0, 0));
        straight |= (glass->straightPart() & shown).translated(offset);
        for (const QRect& square : glass->cornerSquares())
            if (dirty.intersects(square.translated(offset)))
                corners.push_back({square.translated(offset), square.topLeft(), glass});
    }
    QPainter p(this);
    for (const QRect& r : dirty - straight) paintLayers(p, r, false);
    for (const QRect& r : dirty& straight) paintLayers(p, r, true);
    const qreal dpr = devicePixelRatioF();
    for (const Corner& c : corners) {
        // One buffer for all corners: each is wholly overwritten by the
        // opaque still layer before its mask is applied.
        const QSize pieceSize = c.square.size() * dpr;
        if (cornerPiece_.size() != pieceSize || cornerPiece_.devicePixelRatio() != dpr) {
            cornerPiece_ = QImage(pieceSize, QImage::Format_ARGB32_Premultiplied);
            cornerPiece_.setDevicePixelRatio(dpr);
        }
        QImage& piece = cornerPiece_;
        {
            QPainter cp(&piece);
            cp.translate(-c.square.topLeft());
            paintLayers(cp, c.square, true);
            cp.resetTransform();
            cp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const QImage& mask = c.glass->shapeMask();
            cp.drawImage(QRectF(QPointF(0, 0), QSizeF(c.square.size())), mask,
                         QRectF(QPointF(c.inGlass) * dpr, QSizeF(c.square.size()) * dpr));
        }
        p.drawImage(c.square.topLeft(), piece);
    }
}

}  // namespace pelisk
