#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/capture/ScreenCaptureGuard.hpp"
#include "platform/capture/ScreenCaptureProtectionModifier.hpp"

namespace pelisk {
namespace {

std::vector<bool> wishesFor(const FakeScreenCaptureGuard& guard, const QWindow* window) {
    std::vector<bool> out;
    for (const auto& call : guard.calls) {
        if (call.window == window) out.push_back(call.excluded);
    }
    return out;
}

TEST(ScreenCaptureProtectionTest, TheWindowFollowsTheSettingFromItsFirstShowOn) {
    for (bool startsProtected : {true, false}) {
        SCOPED_TRACE(startsProtected);
        FakeScreenCaptureGuard guard;
        QWidget window;
        window.setObjectName(QStringLiteral("main-vault"));
        auto* anchor = new QWidget(&window);
        ScreenCaptureProtectionModifier modifier(anchor, startsProtected, guard);
        EXPECT_TRUE(guard.calls.empty());  // no window yet
        window.show();
        ASSERT_NE(window.windowHandle(), nullptr);
        // A guard that starts off never excluded the window, not even for a moment.
        EXPECT_EQ(wishesFor(guard, window.windowHandle()), std::vector<bool>{startsProtected});

        modifier.setProtected(!startsProtected);
        modifier.setProtected(startsProtected);
        EXPECT_EQ(wishesFor(guard, window.windowHandle()),
                  (std::vector<bool>{startsProtected, !startsProtected, startsProtected}));
        EXPECT_EQ(guard.calls.size(), 3u);
    }
}

TEST(ScreenCaptureProtectionTest, MovingIntoAnotherWindowTellsThatWindowAndLeavesTheFirst) {
    FakeScreenCaptureGuard guard;
    QWidget first, second;
    first.show();
    second.show();
    auto* anchor = new QWidget(&first);
    ScreenCaptureProtectionModifier modifier(anchor, true, guard);
    EXPECT_EQ(wishesFor(guard, first.windowHandle()), std::vector<bool>{true});

    anchor->setParent(&second);
    anchor->show();
    EXPECT_EQ(wishesFor(guard, second.windowHandle()), std::vector<bool>{true});
    modifier.setProtected(false);
    EXPECT_EQ(wishesFor(guard, second.windowHandle()), (std::vector<bool>{true, false}));
    EXPECT_TRUE(guard.isExcludedFromCapture(first.windowHandle()));
}

TEST(ScreenCaptureProtectionTest, OnThisDesktopTheWishIsKeptButHasNoEffect) {
    DesktopScreenCaptureGuard guard;
    EXPECT_FALSE(guard.canExcludeWindows());
    auto window = std::make_unique<QWidget>();
    window->show();
    // Owned by the widget it watches, as the main window will hold it.
    auto* modifier = new ScreenCaptureProtectionModifier(window.get(), true, guard);
    QWindow* handle = window->windowHandle();
    EXPECT_TRUE(guard.isExcludedFromCapture(handle));
    EXPECT_TRUE(modifier->isProtected());
    EXPECT_FALSE(modifier->isEffective());
    modifier->setProtected(false);
    EXPECT_FALSE(guard.isExcludedFromCapture(handle));
    modifier->setProtected(true);
    window.reset();  // the guard forgets a window that is gone
    QWidget other;
    other.show();
    EXPECT_FALSE(guard.isExcludedFromCapture(other.windowHandle()));
}

}  // namespace
}  // namespace pelisk
