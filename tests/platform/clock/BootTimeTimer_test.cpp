#include "platform/clock/BootTimeTimer.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/SpinUntil.hpp"

namespace pelisk {
namespace {

using pelisk::testing::spinUntil;

TEST(BootTimeTimerTest, RepeatsUntilStoppedAndRestartsWithANewPeriod) {
    BootTimeTimer timer;
    int timeouts = 0;
    QObject::connect(&timer, &ContinuousTimer::timeout, [&] { ++timeouts; });
    EXPECT_FALSE(timer.isActive());
    timer.start(std::chrono::milliseconds(20));
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(spinUntil([&] { return timeouts >= 3; }));

    timer.stop();
    EXPECT_FALSE(timer.isActive());
    int atStop = timeouts;
    QElapsedTimer quiet;
    quiet.start();
    spinUntil([&] { return quiet.elapsed() > 100; });
    EXPECT_EQ(timeouts, atStop);

    timer.start(std::chrono::milliseconds(10));
    EXPECT_TRUE(spinUntil([&] { return timeouts > atStop; }));
}

}  // namespace
}  // namespace pelisk
