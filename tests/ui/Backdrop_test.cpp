#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>

#include "support/SpinUntil.hpp"
#include "ui/GlassPainting.hpp"
#include "ui/LiquidAmbientBackdrop.hpp"
#include "ui/LiquidGlassCard.hpp"
#include "ui/LiquidGlassSurface.hpp"
#include "ui/LiquidWindowChromeConfigurator.hpp"

using namespace pelisk;

namespace {

void expectPoint(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(LiquidAmbientBackdrop, OrbOffsetsAtRestAndAtTheFarEnd) {
    const QSizeF window(900, 600);
    const auto rest = LiquidAmbientBackdrop::orbOffsets(window, 0);
    expectPoint(rest.bronze, {-216, -72});
    expectPoint(rest.blue, {144, 150});
    const auto far = LiquidAmbientBackdrop::orbOffsets(window, 1);
    expectPoint(far.bronze, {-144, -120});
    expectPoint(far.blue, {216, 108});
}

// A clock the test moves by hand.
struct ManualClock {
    qint64 now = 0;
    LiquidAmbientBackdrop::Clock clock() {
        return [this] { return now; };
    }
};

TEST(LiquidAmbientBackdrop, MovesThereAndBackInLegsOfSevenAndAHalfSeconds) {
    ManualClock time;
    LiquidAmbientBackdrop backdrop(nullptr, time.clock());
    backdrop.resize(900, 600);
    EXPECT_FALSE(backdrop.isAnimating()) << "at rest until shown";
    backdrop.show();
    ASSERT_TRUE(backdrop.isAnimating());
    struct Step {
        qint64 at;
        double phase;
    };
    const Step steps[] = {{0, 0}, {3750, 0.5}, {7500, 1}, {11250, 0.5}, {15000, 0}, {22500, 1}};
    for (const Step& s : steps) {
        time.now = s.at;
        EXPECT_NEAR(backdrop.animationPhase(), s.phase, 1e-6) << s.at;
    }
    time.now = 1000;
    EXPECT_LT(backdrop.animationPhase(), 1000.0 / 7500) << "eases in";
}

TEST(LiquidAmbientBackdrop, PausesWhileHiddenOrMinimised) {
    ManualClock time;
    QWidget window;
    window.resize(900, 600);
    auto* backdrop = new LiquidAmbientBackdrop(&window, time.clock());
    window.show();
    ASSERT_TRUE(backdrop->isAnimating());
    time.now = 2000;
    const qreal before = backdrop->animationPhase();

    backdrop->hide();
    EXPECT_FALSE(backdrop->isAnimating());
    time.now = 5000;
    EXPECT_EQ(backdrop->animationPhase(), before) << "no motion while hidden";
    backdrop->show();
    EXPECT_TRUE(backdrop->isAnimating());

    window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(backdrop->isAnimating());
    window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(backdrop->isAnimating());

    backdrop->freezeAt(0.25);
    EXPECT_FALSE(backdrop->isAnimating());
    EXPECT_EQ(backdrop->animationPhase(), 0.25);
}

// Records the regions a widget is asked to repaint.
struct PaintRecorder : QObject {
    QVector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A backdrop with glass cards on a clock the test moves, shown and recording
// what it is asked to repaint.
struct BackdropRig {
    static constexpr int width = 1440, height = 900;
    ManualClock time;
    LiquidAmbientBackdrop backdrop{nullptr, time.clock()};
    PaintRecorder painted;

    BackdropRig() {
        auto* grid = new QGridLayout(&backdrop);
        grid->setContentsMargins(48, 48, 48, 48);
        for (int i = 0; i < 6; ++i)
            grid->addWidget(new LiquidGlassCard(24, 20, new QLabel(QStringLiteral("thẻ"))), i / 3, i % 3);
        backdrop.resize(width, height);
        backdrop.show();
        QCoreApplication::processEvents();
        backdrop.installEventFilter(&painted);
    }
    // The orbs' centres at `phase`.
    static std::pair<QPoint, QPoint> orbs(qreal phase) {
        const QPointF centre(width / 2.0, height / 2.0);
        const auto at = LiquidAmbientBackdrop::orbOffsets(QSizeF(width, height), phase);
        return {(centre + at.bronze).toPoint(), (centre + at.blue).toPoint()};
    }
};

TEST(LiquidAmbientBackdrop, FreezingRepaintsOnlyAroundTheOrbsThatMoved) {
    BackdropRig rig;
    auto freeze = [&](qreal phase) {
        rig.painted.regions.clear();
        rig.backdrop.freezeAt(phase);
        QCoreApplication::sendPostedEvents(&rig.backdrop, QEvent::UpdateRequest);
    };
    freeze(0.2);
    freeze(0.2 + 1e-6);
    EXPECT_TRUE(rig.painted.regions.isEmpty()) << "no orb moved by a pixel: nothing to paint";

    // There and back, small and large steps.
    for (const qreal phase : {0.21, 0.3, 0.9, 0.6, 0.0}) {
        const qreal from = rig.backdrop.animationPhase();
        freeze(phase);
        ASSERT_EQ(rig.painted.regions.size(), 1) << phase;
        const QRegion& region = rig.painted.regions.front();
        for (const qreal at : {from, phase}) {
            EXPECT_TRUE(region.contains(BackdropRig::orbs(at).first)) << at;
            EXPECT_TRUE(region.contains(BackdropRig::orbs(at).second)) << at;
        }
        EXPECT_FALSE(region.contains(QPoint(BackdropRig::width - 5, 5)))
            << "the corner far from both orbs stays";
    }
}

TEST(LiquidAmbientBackdrop, AFrameOfTheMotionRepaintsOneOrbsRectangleTheOtherFollows) {
    BackdropRig rig;
    ASSERT_TRUE(rig.backdrop.isAnimating());
    for (int step = 1; step <= 4; ++step) {
        // Far enough that both orbs move by more than a pixel.
        rig.time.now = step * LiquidAmbientBackdrop::legMilliseconds / 8;
        rig.painted.regions.clear();
        ASSERT_TRUE(pelisk::testing::spinUntil([&] { return rig.painted.regions.size() >= 2; }, 5000))
            << step;
        QRegion both;
        for (const QRegion& region : rig.painted.regions) {
            EXPECT_EQ(region.rectCount(), 1) << "one orb a frame: one rectangle, at step " << step;
            both |= region;
        }
        const auto [bronze, blue] = BackdropRig::orbs(rig.backdrop.animationPhase());
        EXPECT_TRUE(both.contains(bronze)) << step;
        EXPECT_TRUE(both.contains(blue)) << step;
    }
}

TEST(LiquidGlassSurface, BlursTheBackdropBehindItElseFallsBack) {
    LiquidAmbientBackdrop backdrop;
    auto* inside = new LiquidGlassSurface(20, QColor(10, 20, 30, 90), new QWidget(&backdrop));
    EXPECT_EQ(inside->material(), LiquidGlassSurface::Material::BlurredBackdrop);
    LiquidGlassSurface alone(20);
    EXPECT_EQ(alone.material(), LiquidGlassSurface::Material::Fallback);

    // An update without a tint keeps the tint the surface had.
    inside->setTintColor(std::nullopt);
    EXPECT_EQ(inside->tintColor(), QColor(10, 20, 30, 90));
    inside->setTintColor(QColor(Qt::red));
    EXPECT_EQ(inside->tintColor(), QColor(Qt::red));
    inside->setCornerRadius(8);
    EXPECT_EQ(inside->cornerRadius(), 8);
}

TEST(LiquidGlassCard, InsetsItsContentAndCastsItsShadowOutsideTheLayout) {
    for (const qreal padding : {0.0, 18.0}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(60, 60, 60, 60);
        auto* content = new QLabel(QStringLiteral("nội dung"));
        auto* card = new LiquidGlassCard(24, padding, content);
        layout->addWidget(card);
        window.resize(500, 400);
        window.show();

        const QRect inner =
            card->rect().marginsRemoved(QMargins(int(padding), int(padding), int(padding), int(padding)));
        EXPECT_EQ(content->geometry(), inner) << padding;
        EXPECT_EQ(card->geometry(), QRect(60, 60, 380, 280)) << "the shadow takes no room";
        EXPECT_EQ(card->surface()->geometry(), card->rect());

        GlassShadow* shadow = card->shadow();
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->parentWidget(), &window);
        EXPECT_TRUE(shadow->isVisible());
        EXPECT_TRUE(shadow->geometry().contains(card->geometry()));
        EXPECT_GT(shadow->geometry().bottom(), card->geometry().bottom() + 18)
            << "the deep shadow falls below";
        EXPECT_EQ(shadow->shadows().size(), 2);
        // Stacked right under its card.
        const auto siblings = window.children();
        EXPECT_EQ(siblings.indexOf(shadow) + 1, siblings.indexOf(card));

        card->hide();
        EXPECT_FALSE(shadow->isVisible()) << "follows the card's visibility";
    }
}

TEST(LiquidGlassCard, ShadowGoesWithItsCard) {
    QWidget window;
    auto* card = new LiquidGlassCard(20, 10, new QLabel(QStringLiteral("x")), &window);
    QPointer<GlassShadow> shadow = card->shadow();
    delete card;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shadow.isNull());
}

using Chrome = LiquidWindowChromeConfigurator;

struct WindowState {
    bool frameless, titlebarTransparent, titleVisible, fullSizeContent, movable;
};

WindowState stateOf(const QWidget& w) {
    return {w.windowFlags().testFlag(Qt::FramelessWindowHint),
            w.property(Chrome::titlebarTransparentProperty).toBool(),
            w.property(Chrome::titleVisibleProperty).toBool(),
            w.property(Chrome::fullSizeContentProperty).toBool(),
            w.property(Chrome::movableByBackgroundProperty).toBool()};
}

TEST(LiquidWindowChromeConfigurator, AppliesWhenItEntersAWindow) {
    QMainWindow window;
    auto* chrome = new Chrome(true);
    EXPECT_FALSE(stateOf(window).frameless);
    EXPECT_FALSE(window.property(Chrome::titlebarTransparentProperty).isValid())
        << "nothing before it has a window";

    chrome->setParent(&window);
    const WindowState on = stateOf(window);
    EXPECT_FALSE(on.frameless) << "the window manager's frame keeps the window's controls";
    EXPECT_TRUE(on.titlebarTransparent);
    EXPECT_FALSE(on.titleVisible);
    EXPECT_TRUE(on.fullSizeContent);
    EXPECT_TRUE(on.movable);
}

TEST(LiquidWindowChromeConfigurator, TurningOffRestoresTheTitleBarButKeepsFullSizeContent) {
    for (const bool withToolbar : {true, false}) {
        QMainWindow window;
        QToolBar* bar = withToolbar ? window.addToolBar(QStringLiteral("tools")) : nullptr;
        auto* chrome = new Chrome(true, &window);
        window.show();
        const WId native = window.winId();
        const Qt::WindowFlags flags = window.windowFlags();
        chrome->setTransparentTitlebar(true);  // twice the same: the same state
        EXPECT_FALSE(stateOf(window).frameless);

        chrome->setTransparentTitlebar(false);
        const WindowState off = stateOf(window);
        EXPECT_EQ(window.winId(), native) << "the window is not recreated";
        EXPECT_EQ(window.windowFlags(), flags);
        EXPECT_FALSE(off.frameless);
        EXPECT_FALSE(off.titlebarTransparent);
        EXPECT_TRUE(off.titleVisible);
        EXPECT_FALSE(off.movable);
        EXPECT_TRUE(off.fullSizeContent) << "kept for the window's life";
        EXPECT_TRUE(window.isVisible()) << "a changed frame shows the window again";
        if (bar) {
            EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
    }
}

}  // namespace
