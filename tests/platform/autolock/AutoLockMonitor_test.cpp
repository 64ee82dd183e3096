#include "platform/autolock/AutoLockMonitor.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "support/FakeContinuousTimer.hpp"

namespace pelisk {
namespace {

struct Lock {
    AutoLockCause cause;
    QString reason;
};

class AutoLockMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto idle = std::make_unique<FakeSystemIdleSource>();
        auto session = std::make_unique<FakeSessionEventSource>();
        auto timer = std::make_unique<FakeContinuousTimer>();
        idle_ = idle.get();
        session_ = session.get();
        timer_ = timer.get();
        AutoLockMonitor::Services services{std::move(idle),
                                           std::move(session),
                                           std::move(timer),
                                           {[this] { return wall_; }, [this] { return continuous_; }}};
        monitor_ = std::make_unique<AutoLockMonitor>(
            [this](AutoLockCause cause, const QString& reason) {
                locks_.push_back({cause, reason});
            },
            std::move(services));
    }

    // Lets seconds pass on both clocks with no input anywhere, then ticks.
    void passIdle(double seconds) {
        auto ms = static_cast<std::int64_t>(seconds * 1000);
        wall_ += ms;
        continuous_ += ms;
        systemIdle_ += seconds;
        idle_->idleSeconds = systemIdle_;
        timer_->fire();
    }

    std::int64_t wall_ = 1'700'000'000'000;
    std::int64_t continuous_ = 10'000;
    double systemIdle_ = 0;
    FakeSystemIdleSource* idle_ = nullptr;
    FakeSessionEventSource* session_ = nullptr;
    FakeContinuousTimer* timer_ = nullptr;
    std::unique_ptr<AutoLockMonitor> monitor_;
    std::vector<Lock> locks_;
};

TEST_F(AutoLockMonitorTest, WatchdogTicksEveryFiveSeconds) {
    EXPECT_TRUE(timer_->isActive());
    EXPECT_EQ(timer_->period(), std::chrono::milliseconds(5000));
    monitor_->stop();
    EXPECT_FALSE(timer_->isActive());
    emit session_->screenLocked();
    EXPECT_TRUE(locks_.empty());
}

TEST_F(AutoLockMonitorTest, IdleLocksAtTheFirstTickAtTheTimeoutAndKeepsAskingUntilReset) {
    for (int i = 0; i < 35; ++i) passIdle(5);  // 175 s
    EXPECT_TRUE(locks_.empty());
    passIdle(5);
    ASSERT_EQ(locks_.size(), 1u);
    EXPECT_EQ(locks_[0].cause, AutoLockCause::idle);
    EXPECT_EQ(locks_[0].reason, QStringLiteral("Đã tự động khóa sau 3 phút không thao tác."));
    passIdle(5);
    EXPECT_EQ(locks_.size(), 2u);

    monitor_->resetActivityTimer();
    systemIdle_ = 0;
    passIdle(5);
    EXPECT_EQ(locks_.size(), 2u);
}

TEST_F(AutoLockMonitorTest, InputElsewhereInTheSessionKeepsTheVaultOpen) {
    for (int i = 0; i < 60; ++i) {
        passIdle(5);
        systemIdle_ = 1;  // the user types in another program
    }
    EXPECT_TRUE(locks_.empty());
    EXPECT_NEAR(monitor_->currentIdleSeconds(), 6, 1e-9);  // the session's, not our own 300 s
}

TEST_F(AutoLockMonitorTest, UnknownOrBrokenSystemIdleLeavesOwnInputToDecide) {
    for (std::optional<double> broken : {std::optional<double>(), std::optional<double>(-1.0),
                                         std::optional<double>(std::numeric_limits<double>::quiet_NaN())}) {
        monitor_->resetActivityTimer();
        locks_.clear();
        continuous_ += 200'000;
        wall_ += 200'000;
        idle_->idleSeconds = broken;
        EXPECT_NEAR(monitor_->currentIdleSeconds(), 200, 1e-9);
        timer_->fire();
        ASSERT_EQ(locks_.size(), 1u);
        EXPECT_EQ(locks_[0].cause, AutoLockCause::idle);
    }
}

TEST_F(AutoLockMonitorTest, TimeoutSetsTheRuleAndTheMinutesInTheText) {
    struct Case {
        double timeout;
        const char* text;  // nullptr: never an idle lock
    };
    const Case cases[] = {
        {0, nullptr},
        {-30, nullptr},
        {90, "Đã tự động khóa sau 1 phút không thao tác."},
        {600, "Đã tự động khóa sau 10 phút không thao tác."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        monitor_->setIdleTimeoutSeconds(c.timeout);
        monitor_->resetActivityTimer();
        systemIdle_ = 0;
        locks_.clear();
        passIdle(std::max(c.timeout, 0.0) + 3600);
        if (c.text == nullptr) {
            EXPECT_TRUE(locks_.empty());
        } else {
            ASSERT_EQ(locks_.size(), 1u);
            EXPECT_EQ(locks_[0].reason, QString::fromUtf8(c.text));
        }
    }
}

TEST_F(AutoLockMonitorTest, OnlyAWallClockSetBackMoreThanAMinuteLocks) {
    struct Case {
        std::int64_t wallStepMs;
        bool locks;
    };
    const Case cases[] = {
        {-60'000, false}, {-60'001, true}, {-65'000, true}, {3'600'000, false}, {5'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallStepMs);
        locks_.clear();
        monitor_->resetActivityTimer();
        wall_ += c.wallStepMs;
        continuous_ += 5'000;
        timer_->fire();
        if (c.locks) {
            ASSERT_EQ(locks_.size(), 1u);
            EXPECT_EQ(locks_[0].cause, AutoLockCause::clockRolledBack);
            EXPECT_EQ(
                locks_[0].reason,
                QStringLiteral("Phát hiện đồng hồ hệ thống bị điều chỉnh ngược — tự động khóa an toàn."));
        } else {
            EXPECT_TRUE(locks_.empty());
        }
    }
    // The next tick measures from the set-back reading, not from before it.
    locks_.clear();
    wall_ += 5'000;
    timer_->fire();
    EXPECT_TRUE(locks_.empty());
}

TEST_F(AutoLockMonitorTest, RollBackTickDoesNotAlsoReportIdle) {
    monitor_->setIdleTimeoutSeconds(10);
    continuous_ += 60'000;
    idle_->idleSeconds = 60;
    wall_ -= 120'000;
    timer_->fire();
    ASSERT_EQ(locks_.size(), 1u);
    EXPECT_EQ(locks_[0].cause, AutoLockCause::clockRolledBack);
}

TEST_F(AutoLockMonitorTest, EachSessionEventLocksWithItsOwnTextInsideTheEmission) {
    struct Case {
        std::function<void()> send;
        AutoLockCause cause;
        const char* text;
    };
    const Case cases[] = {
        {[this] { emit session_->systemWillSleep(); }, AutoLockCause::systemSleep,
         "Đã tự động khóa khi máy tính chuyển sang chế độ ngủ."},
        {[this] { emit session_->screenLocked(); }, AutoLockCause::screenLocked,
         "Đã tự động khóa khi màn hình máy tính khóa."},
        {[this] { emit session_->sessionResignedActive(); }, AutoLockCause::sessionResignedActive,
         "Đã tự động khóa khi khóa màn hình hoặc chuyển tài khoản."},
    };
    for (const auto& c : cases) {
        locks_.clear();
        c.send();
        ASSERT_EQ(locks_.size(), 1u);  // no event loop ran: the call was synchronous
        EXPECT_EQ(locks_[0].cause, c.cause);
        EXPECT_EQ(locks_[0].reason, QString::fromUtf8(c.text));
    }
}

TEST_F(AutoLockMonitorTest, DisplayPoweringDownLocksOncePerSleep) {
    const std::vector<std::optional<bool>> states = {false, true, true, std::nullopt, true, false, true};
    const std::vector<std::size_t> locksAfter = {0, 1, 1, 1, 2, 2, 3};
    for (std::size_t i = 0; i < states.size(); ++i) {
        idle_->displayAsleep = states[i];
        monitor_->resetActivityTimer();
        timer_->fire();
        EXPECT_EQ(locks_.size(), locksAfter[i]) << "step " << i;
    }
    for (const auto& lock : locks_) {
        EXPECT_EQ(lock.cause, AutoLockCause::displaySleep);
        EXPECT_EQ(lock.reason, QStringLiteral("Đã tự động khóa khi màn hình tắt."));
    }
}

TEST_F(AutoLockMonitorTest, PressesMovesKeysAndScrollsCountAsInputButReleasesAndDragsDoNot) {
    QWidget target;
    const QPointF at(5, 5);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        bool counts;
    };
    const Case cases[] = {
        {"left press",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                  Qt::LeftButton, Qt::NoModifier);
         },
         true},
        {"right press",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::RightButton,
                                                  Qt::RightButton, Qt::NoModifier);
         },
         true},
        {"key press", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); },
         true},
        {"modifier press",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier); },
         true},
        {"move",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton,
                                                  Qt::NoModifier);
         },
         true},
        {"scroll",
         [&] {
             return std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton,
                                                  Qt::NoModifier, Qt::NoScrollPhase, false);
         },
         true},
        {"release",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, at, Qt::LeftButton,
                                                  Qt::NoButton, Qt::NoModifier);
         },
         false},
        {"key release",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier); }, false},
        {"drag",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton,
                                                  Qt::NoModifier);
         },
         false},
        {"middle press",
         [&] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::MiddleButton,
                                                  Qt::MiddleButton, Qt::NoModifier);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor_->resetActivityTimer();
        continuous_ += 100'000;
        auto event = c.make();
        QCoreApplication::sendEvent(&target, event.get());
        EXPECT_NEAR(monitor_->currentIdleSeconds(), c.counts ? 0 : 100, 1e-9);
    }
}

TEST(AutoLockMonitorLifetime, NoCallbackAfterTheMonitorIsGone) {
    auto session = std::make_unique<FakeSessionEventSource>();
    auto* source = session.get();
    QObject keepAlive;
    int calls = 0;
    {
        AutoLockMonitor::Services services{nullptr,
                                           std::move(session),
                                           std::make_unique<FakeContinuousTimer>(),
                                           {[] { return std::int64_t{0}; }, [] { return std::int64_t{0}; }}};
        AutoLockMonitor monitor([&](AutoLockCause, const QString&) { ++calls; }, std::move(services));
        emit source->screenLocked();
        EXPECT_EQ(calls, 1);
    }
    // The source went with the monitor; an event sent to the application
    // afterwards reaches no filter of it.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&keepAlive, &key);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace pelisk
