#include "ui/LiquidAmbientBackdrop.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QPaintEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QWindow>
#include <QtMath>

#include "ui/GlassPainting.hpp"
#include "ui/PeliskTheme.hpp"

namespace {

constexpr qreal snapshotScale = 0.125;

struct Orb {
    QSizeF frame;
    qreal startRadius, endRadius, blur;
    QColor stops[3];
};

const Orb& bronzeOrb() {
    static const Orb o{{560, 560}, 10, 290, 36,
                       {PeliskTheme::withAlpha(PeliskTheme::bronzeGold(), 0.32),
                        PeliskTheme::withAlpha(PeliskTheme::bronzeDeep(), 0.08), Qt::transparent}};
    return o;
}
const Orb& blueOrb() {
    static const Orb o{{600, 600}, 12, 310, 42,
                       {PeliskTheme::rgb(0.18, 0.55, 0.98, 0.32), PeliskTheme::rgb(0.35, 0.28, 0.88, 0.10),
                        Qt::transparent}};
    return o;
}
const Orb& glow() {
    static const Orb o{{520, 340}, 5, 240, 24,
                       {PeliskTheme::rgb(1, 1, 1, 0.10), Qt::transparent, Qt::transparent}};
    return o;
}

// The orb's blurred image with room for the blur around its frame; rendered
// once per device pixel ratio and kept for the process.
struct OrbImage {
    QPixmap full;
    QImage small;  // at snapshotScale, for the glass
    QPointF margin;
};

OrbImage renderOrb(const Orb& orb, qreal dpr) {
    const qreal margin = orb.blur * 1.5;
    const QSizeF outer = orb.frame + QSizeF(2 * margin, 2 * margin);
    QImage image((outer * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        const QRectF frame(QPointF(margin, margin), orb.frame);
        QRadialGradient g(frame.center(), orb.endRadius);
        const qreal first = orb.startRadius / orb.endRadius;
        const bool two = orb.stops[1] == orb.stops[2];
        g.setColorAt(0, orb.stops[0]);
        g.setColorAt(first, orb.stops[0]);
        if (!two) g.setColorAt(first + (1 - first) / 2, orb.stops[1]);
        g.setColorAt(1, orb.stops[2]);
        // Circle or ellipse: the frame decides; the gradient stays circular.
        QPainterPath shape;
        shape.addEllipse(frame);
        p.fillPath(shape, g);
    }
    // Blurred at half size: the orbs are soft, and it keeps the one-time cost low.
    QImage half = image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    GlassPainting::blur(half, orb.blur * dpr / 2);
    image = half.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    OrbImage out;
    out.full = QPixmap::fromImage(image);
    out.full.setDevicePixelRatio(dpr);
    out.small = image.scaled((outer * snapshotScale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.margin = QPointF(margin, margin);
    return out;
}

const OrbImage& orbImage(int which, qreal dpr) {
    struct Cache {
        qreal dpr = 0;
        OrbImage images[3];
    };
    static Cache cache;
    if (cache.dpr != dpr) {
        cache.images[0] = renderOrb(bronzeOrb(), dpr);
        cache.images[1] = renderOrb(blueOrb(), dpr);
        cache.images[2] = renderOrb(glow(), dpr);
        cache.dpr = dpr;
    }
    return cache.images[which];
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
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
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
    update();
}

void LiquidAmbientBackdrop::start() {
    if (running_) return;
    running_ = true;
    runningSince_ = clock_();
    frameTimer_.start();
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
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        updateRunning();
    return QWidget::eventFilter(watched, event);
}

void LiquidAmbientBackdrop::paintFrame(QPainter& p, const QSizeF& size, qreal phase, qreal scale) {
    const OrbOffsets offsets = orbOffsets(size, phase);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal dpr = scale < 1 ? 1 : devicePixelRatioF();
    auto place = [&](int which, const QSizeF& frame, QPointF offset) {
        const OrbImage& img = orbImage(which, dpr);
        const QPointF topLeft = centre + offset - QPointF(frame.width() / 2, frame.height() / 2) - img.margin;
        if (scale < 1)
            p.drawImage(topLeft * scale, img.small);
        else
            p.drawPixmap(topLeft, img.full);
    };
    place(0, bronzeOrb().frame, offsets.bronze);
    place(1, blueOrb().frame, offsets.blue);
    place(2, glow().frame, {});
}

void LiquidAmbientBackdrop::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    if (gradientSize_ != size() || gradientDpr_ != dpr) {
        QPixmap pm(size() * dpr);
        pm.setDevicePixelRatio(dpr);
        QPainter gp(&pm);
        fillGradient(gp, QRectF(QPointF(0, 0), QSizeF(size())));
        gp.end();
        gradient_ = pm;
        gradientSize_ = size();
        gradientDpr_ = dpr;
    }
    const QRect dirty = event->rect();
    p.drawPixmap(dirty, gradient_, QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr).toRect());
    paintFrame(p, QSizeF(size()), animationPhase(), 1);
}

const QImage& LiquidAmbientBackdrop::glassSnapshot(qreal* scale) {
    *scale = snapshotScale;
    const qreal phase = animationPhase();
    if (snapshotSize_ != size() || !qFuzzyCompare(1 + snapshotPhase_, 1 + phase) || snapshot_.isNull()) {
        const QSize small(qMax(1, qCeil(width() * snapshotScale)), qMax(1, qCeil(height() * snapshotScale)));
        snapshot_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&snapshot_);
        fillGradient(p, QRectF(QPointF(0, 0), QSizeF(small)));
        paintFrame(p, QSizeF(size()), phase, snapshotScale);
        p.end();
        // Frosted: what lies behind the glass loses its detail.
        GlassPainting::blur(snapshot_, 3);
        snapshotSize_ = size();
        snapshotPhase_ = phase;
    }
    return snapshot_;
}
