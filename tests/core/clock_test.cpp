#include "core/clock.h"

#include <QObject>
#include <gtest/gtest.h>
#include <vector>

using zarvi::Clock;
using zarvi::FakeClock;

TEST(FakeClock, FiresTimersInDueOrderAndOnlyWhenDue)
{
    FakeClock clock;
    std::vector<int> fired;
    auto late = clock.start(300, nullptr, [&] { fired.push_back(300); });
    auto early = clock.start(100, nullptr, [&] { fired.push_back(100); });
    auto tie = clock.start(100, nullptr, [&] { fired.push_back(101); });
    clock.advance(99);
    EXPECT_TRUE(fired.empty());
    clock.advance(1);
    EXPECT_EQ(fired, (std::vector<int>{100, 101}));
    clock.advance(1000);
    EXPECT_EQ(fired, (std::vector<int>{100, 101, 300}));
    EXPECT_EQ(clock.monotonicMs(), 1100);
}

TEST(FakeClock, RepeatingTimerFiresEveryIntervalUntilDropped)
{
    FakeClock clock;
    int ticks = 0;
    auto timer = clock.start(
        60000, nullptr, [&] { ++ticks; }, true);
    clock.advance(180000);
    EXPECT_EQ(ticks, 3);
    timer.reset();
    clock.advance(180000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClock, TimerOfADeletedContextNeverFires)
{
    FakeClock clock;
    bool fired = false;
    auto* context = new QObject;
    clock.singleShot(10, context, [&] { fired = true; });
    delete context;
    clock.advance(20);
    EXPECT_FALSE(fired);
}

TEST(FakeClock, SleepResumesTheCoroutineAtTheDueTime)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    bool resumed = false;
    // The coroutine reads its captures through the lambda object after it
    // resumes, so the lambda must outlive it: named, not a temporary.
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await Clock::instance().sleep(90000);
        resumed = true;
    };
    auto task = sleeper();
    clock.advance(89999);
    EXPECT_FALSE(resumed);
    clock.advance(1);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(9, 1, 30), Qt::UTC));
    Clock::setInstance(nullptr);
}

TEST(RealClock, LongWaitIsNotCutToTimerLimit)
{
    // A wait beyond QTimer's 2^31-1 ms must stay pending, not fire at once.
    zarvi::RealClock clock;
    bool fired = false;
    auto timer = clock.start(qint64(3) * 1000 * 1000 * 1000, nullptr, [&] { fired = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(fired);
}
