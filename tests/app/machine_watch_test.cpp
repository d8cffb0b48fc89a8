// When a running capture takes the machine for gone, when it tries to get
// it back, and when it says it is back.
#include "app/machine_watch.h"

#include <gtest/gtest.h>

namespace {

using Clock = MachineWatch::Clock;
using Change = MachineWatch::Change;
using std::chrono::milliseconds;

TEST(MachineWatch, LostAfterThreeFailedPollsInARowThenRetriedEveryTwoSeconds) {
    MachineWatch watch;
    Clock::time_point t{};
    const auto tick = [&] { t += milliseconds(800); };
    // A single lost reply does not count as a lost machine.
    EXPECT_EQ(watch.PollDone(false, t), Change::kNone);
    EXPECT_EQ(watch.PollDone(true, t), Change::kNone);
    EXPECT_EQ(watch.PollDone(false, t), Change::kNone);
    EXPECT_EQ(watch.PollDone(false, t), Change::kNone);
    EXPECT_EQ(watch.PollDone(false, t), Change::kLost);
    EXPECT_TRUE(watch.Lost());
    EXPECT_FALSE(watch.MayPoll());

    // The first attempt at the next tick, then one every 2 s at most.
    int attempts = 0;
    for (int i = 0; i < 10; ++i) {
        tick();
        if (watch.ShouldReconnect(t)) {
            ++attempts;
            watch.Reconnected(false);
        }
        EXPECT_FALSE(watch.MayPoll());
    }
    EXPECT_EQ(attempts, 4);  // 8 s of ticks: at 0.8, 3.2, 5.6 and 8.0 s

    // Made again: polls go on, and the first that answers means back.
    tick();
    t += milliseconds(2000);
    ASSERT_TRUE(watch.ShouldReconnect(t));
    watch.Reconnected(true);
    EXPECT_TRUE(watch.MayPoll());
    EXPECT_FALSE(watch.ShouldReconnect(t + milliseconds(5000)));
    EXPECT_EQ(watch.PollDone(true, t), Change::kBack);
    EXPECT_FALSE(watch.Lost());
}

TEST(MachineWatch, MadeAgainButStillSilentIsRetriedQuietly) {
    MachineWatch watch;
    Clock::time_point t{};
    for (int i = 0; i < 3; ++i) watch.PollDone(false, t);
    ASSERT_TRUE(watch.ShouldReconnect(t));
    watch.Reconnected(true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(watch.PollDone(false, t), Change::kNone);
    EXPECT_FALSE(watch.MayPoll());
    EXPECT_TRUE(watch.ShouldReconnect(t + milliseconds(2000)));
}

TEST(MachineWatch, ResetEndsTheAttempts) {
    MachineWatch watch;
    Clock::time_point t{};
    for (int i = 0; i < 3; ++i) watch.PollDone(false, t);
    watch.Reset();
    EXPECT_FALSE(watch.Lost());
    EXPECT_TRUE(watch.MayPoll());
    EXPECT_FALSE(watch.ShouldReconnect(t + milliseconds(10000)));
}

}  // namespace
