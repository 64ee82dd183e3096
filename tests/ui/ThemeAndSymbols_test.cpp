#include <gtest/gtest.h>

#include <QImage>
#include <QPixmapCache>
#include <QPushButton>
#include <QSet>
#include <QSvgRenderer>

#include "ui/PeliskSymbols.hpp"
#include "ui/PeliskTheme.hpp"

using namespace pelisk;

namespace {

// QColor keeps 16 bits a channel: the stored decimal comes back within 1/65535.
void expectColour(const QColor& c, double r, double g, double b) {
    constexpr double tolerance = 1.0 / 65535;
    EXPECT_NEAR(c.redF(), r, tolerance);
    EXPECT_NEAR(c.greenF(), g, tolerance);
    EXPECT_NEAR(c.blueF(), b, tolerance);
    EXPECT_EQ(c.alphaF(), 1.0f);
}

TEST(PeliskTheme, ColoursHoldTheirComponentsAndAreShared) {
    struct Case {
        const QColor& (*read)();
        double r, g, b;
    };
    const Case cases[] = {
        {PeliskTheme::bronzeGold, 0.851, 0.655, 0.416},   {PeliskTheme::bronzeLight, 0.924, 0.791, 0.558},
        {PeliskTheme::bronzeDeep, 0.722, 0.518, 0.275},   {PeliskTheme::shieldNavyDark, 0.078, 0.129, 0.18},
        {PeliskTheme::shieldNavyMid, 0.127, 0.22, 0.297},
    };
    for (const Case& c : cases) {
        expectColour(c.read(), c.r, c.g, c.b);
        EXPECT_EQ(&c.read(), &c.read()) << "one stored value per colour";
    }
}

TEST(PeliskTheme, BronzeGradientRunsLightToDeepDiagonally) {
    const QRectF area(10, 20, 200, 100);
    const QLinearGradient g = PeliskTheme::bronzeGradient(area);
    EXPECT_EQ(g.start(), area.topLeft());
    EXPECT_EQ(g.finalStop(), area.bottomRight());
    const QGradientStops stops = g.stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[0], QGradientStop(0.0, PeliskTheme::bronzeLight()));
    EXPECT_EQ(stops[1], QGradientStop(0.5, PeliskTheme::bronzeGold()));
    EXPECT_EQ(stops[2], QGradientStop(1.0, PeliskTheme::bronzeDeep()));
}

// Every symbol name the screens ask for, as they spell it.
const char* const screenSymbols[] = {
    // categories
    "globe",
    "server.rack",
    "terminal.fill",
    "cylinder.split.1x2.fill",
    "person.2.badge.key.fill",
    "curlybraces.square.fill",
    "creditcard.fill",
    "bitcoinsign.circle.fill",
    "person.text.rectangle.fill",
    "wifi",
    "key.radiowaves.forward.fill",
    "lock.doc.fill",
    // sort orders and one-click row buttons
    "clock.arrow.circlepath",
    "textformat.abc",
    "star.fill",
    "arrow.up.right.square.fill",
    // glass kit, toast, labelled fields
    "eye.fill",
    "eye.slash.fill",
    "checkmark.shield.fill",
    "xmark",
    // unlock, workspace, detail, editor, security centre, import
    "arrow.clockwise",
    "arrow.down.doc.fill",
    "arrow.right.circle.fill",
    "arrow.turn.down.right",
    "arrow.turn.left.up",
    "arrow.up.arrow.down",
    "arrow.up.arrow.down.square",
    "arrow.up.forward.circle.fill",
    "arrow.uturn.backward",
    "bolt.fill",
    "bolt.horizontal.circle.fill",
    "bolt.shield.fill",
    "calendar.badge.checkmark",
    "calendar.badge.clock",
    "checkmark",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "checkmark.shield",
    "chevron.down",
    "chevron.down.circle.fill",
    "chevron.up.chevron.down",
    "circle",
    "circle.grid.2x3.fill",
    "clock.badge.checkmark.fill",
    "cpu.fill",
    "doc.badge.gearshape",
    "doc.on.doc",
    "dot.radiowaves.left.and.right",
    "exclamationmark.arrow.triangle.2.circlepath",
    "exclamationmark.lock.fill",
    "exclamationmark.shield.fill",
    "exclamationmark.triangle.fill",
    "externaldrive.fill.badge.checkmark",
    "eyeglasses",
    "flame.fill",
    "folder",
    "folder.fill",
    "gearshape.2.fill",
    "hand.tap.fill",
    "info.circle.fill",
    "key.fill",
    "key.horizontal",
    "key.horizontal.fill",
    "keyboard.badge.ellipsis",
    "lifepreserver.fill",
    "link",
    "lock.fill",
    "lock.magnifyingglass",
    "lock.open.fill",
    "lock.rotation",
    "lock.shield",
    "lock.shield.fill",
    "lock.trianglebadge.exclamationmark.fill",
    "magnifyingglass",
    "magnifyingglass.circle",
    "note.text",
    "paperclip.badge.ellipsis",
    "pencil",
    "person.crop.circle.fill",
    "plus.circle.fill",
    "plus.shield.fill",
    "plus.square.on.square",
    "point.3.connected.trianglepath.dotted",
    "printer.fill",
    "safari.fill",
    "shield.lefthalf.filled",
    "shield.lefthalf.filled.badge.checkmark",
    "shippingbox.and.arrow.backward.fill",
    "shippingbox.fill",
    "sidebar.right",
    "slider.horizontal.3",
    "sparkles",
    "tag.fill",
    "theatermasks.fill",
    "timer",
    "touchid",
    "trash",
    "trash.slash",
    "trash.slash.fill",
    "tray",
    "tray.and.arrow.down.fill",
    "tray.full.fill",
    "wand.and.stars",
    "wifi.slash",
    "xmark.circle.fill",
};

bool hasInk(const QPixmap& pm, const QColor& colour) {
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    bool any = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() == 0) continue;
            any = true;
            if (px.alpha() == 255 && px.rgb() != colour.rgb())
                return false;  // painted in the asked colour only
        }
    return any;
}

TEST(PeliskSymbols, EverySymbolTheScreensUseResolvesToAnIcon) {
    for (const char* name : screenSymbols) {
        const QString n = QString::fromLatin1(name);
        EXPECT_TRUE(PeliskSymbols::contains(n)) << name;
        QSvgRenderer renderer(PeliskSymbols::svg(n));
        EXPECT_TRUE(renderer.isValid()) << name;
        EXPECT_TRUE(hasInk(PeliskSymbols::pixmap(n, 16, Qt::red), Qt::red)) << name;
    }
}

TEST(PeliskSymbols, UnknownNamesResolveToNothing) {
    EXPECT_FALSE(PeliskSymbols::contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(PeliskSymbols::svg(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(PeliskSymbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::white).isNull());
}

// A field's symbol fades to its colour; the fade's last frames round to the
// same 8-bit colour as its end. Whichever of them was drawn first in the
// process, the symbol at rest looks the same.
TEST(PeliskSymbols, ASymbolAtRestLooksTheSameWhicheverFrameOfAFadeCameFirst) {
    const QString name = QStringLiteral("key.fill");
    const QColor rest = PeliskTheme::bronzeLight();
    QPixmapCache::clear();
    const QImage fresh = PeliskSymbols::pixmap(name, 14, rest).toImage();
    ASSERT_FALSE(fresh.isNull());
    QRgba64 nearly = rest.rgba64();
    nearly.setAlpha(65500);
    const QColor lastFrame = QColor::fromRgba64(nearly);
    ASSERT_EQ(lastFrame.rgba(), rest.rgba());
    QPixmapCache::clear();
    (void)PeliskSymbols::pixmap(name, 14, lastFrame);
    EXPECT_EQ(PeliskSymbols::pixmap(name, 14, rest).toImage(), fresh);
}

TEST(PeliskSymbols, WidgetsCarryTheirSymbolName) {
    QPushButton button;
    PeliskSymbols::apply(&button, QStringLiteral("trash"), 14, Qt::white);
    EXPECT_EQ(button.property(PeliskSymbols::symbolProperty).toString(), QStringLiteral("trash"));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(14, 14));

    PeliskSymbolView view(QStringLiteral("wifi"));
    EXPECT_EQ(view.property(PeliskSymbols::symbolProperty).toString(), QStringLiteral("wifi"));
    view.setSymbol(QStringLiteral("globe"));
    EXPECT_EQ(view.property(PeliskSymbols::symbolProperty).toString(), QStringLiteral("globe"));
}

}  // namespace

TEST(PeliskTheme, SecondaryTextStaysReadableOnItsGround) {
    struct Case {
        QColor text, ground;
        qreal alpha;
    };
    const Case cases[] = {
        {Qt::black, Qt::white, 0.55},                     // light theme: a faint grey is darkened
        {Qt::white, QColor(0x1e, 0x1e, 0x1e), 0.5},       // dark theme
        {Qt::white, PeliskTheme::shieldNavyDark(), 0.4},  // the glass
        {Qt::black, QColor(0xd9, 0xa7, 0x6a), 0.6},       // on the bronze selection
    };
    for (const Case& c : cases) {
        const QColor shown = PeliskTheme::readableOn(c.text, c.ground, c.alpha);
        EXPECT_GE(PeliskTheme::contrastRatio(shown, c.ground), 4.5) << c.ground.name().toStdString();
        EXPECT_EQ(shown.alpha(), 255);
    }
    // Already readable: the requested fade is kept.
    const QColor kept = PeliskTheme::readableOn(Qt::black, Qt::white, 0.9);
    EXPECT_NEAR(kept.redF(), 0.1, 0.01);
    EXPECT_NEAR(PeliskTheme::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

TEST(PeliskSymbols, SymbolsMeanWhatTheySay) {
    // Move to the trash and delete for good look different; the step-up
    // curtain shows a closed padlock, never an open one.
    EXPECT_NE(PeliskSymbols::svg(QStringLiteral("trash")),
              PeliskSymbols::svg(QStringLiteral("trash.slash.fill")));
    EXPECT_EQ(PeliskSymbols::svg(QStringLiteral("lock.trianglebadge.exclamationmark.fill")),
              PeliskSymbols::svg(QStringLiteral("lock.fill")));
    EXPECT_NE(PeliskSymbols::svg(QStringLiteral("lock.trianglebadge.exclamationmark.fill")),
              PeliskSymbols::svg(QStringLiteral("lock.open.fill")));
    EXPECT_FALSE(PeliskSymbols::svg(QStringLiteral("trash.slash.fill")).isEmpty());
    // The filled check is a disc, not the bare tick nor the empty ring it
    // replaces; the vault menu's chevrons are chevrons, not a drag handle.
    const QByteArray filledCheck = PeliskSymbols::svg(QStringLiteral("checkmark.circle.fill"));
    EXPECT_NE(filledCheck, PeliskSymbols::svg(QStringLiteral("checkmark")));
    EXPECT_NE(filledCheck, PeliskSymbols::svg(QStringLiteral("circle")));
    EXPECT_TRUE(filledCheck.contains("evenodd")) << "a tick cut out of a filled disc";
    const QByteArray chevrons = PeliskSymbols::svg(QStringLiteral("chevron.up.chevron.down"));
    EXPECT_NE(chevrons, PeliskSymbols::svg(QStringLiteral("chevron.down")));
    EXPECT_FALSE(PeliskSymbols::pixmap(QStringLiteral("chevron.up.chevron.down"), 9, Qt::white).isNull());

    // The dashboards and the shields each draw a picture of their own: no two
    // of them alike, as a borrowed theme icon made them.
    const QStringList ownPictures = {"dot.radiowaves.left.and.right",
                                     "point.3.connected.trianglepath.dotted",
                                     "checkmark.shield.fill",
                                     "bolt.shield.fill",
                                     "lock.shield.fill",
                                     "plus.shield.fill",
                                     "exclamationmark.shield.fill",
                                     "shield.lefthalf.filled"};
    QSet<QByteArray> drawnImages;
    for (const QString& name : ownPictures) {
        const QImage image = PeliskSymbols::pixmap(name, 32, Qt::black).toImage();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        drawnImages.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(drawnImages.size(), ownPictures.size());
}
