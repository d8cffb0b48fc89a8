// A machine that answers every command late, while stacks are counted on
// it: replies are matched to their commands, never guessed, so polls fail
// while it is late and nothing handed out is made up, doubled or lost;
// once it answers in time again the link finds its step and every record
// comes out once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/tallylink.h"
#include "tests/link/poll_records.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tallytest::SimulatedMachine;

// Real times: the lateness is set against the library's own timeout and
// resync time, and at a scaled-down timeout (short_reply_timeout.h) the
// delays that do not scale (the pseudo-terminal, a loaded or sanitized
// build) eat the margin between them.
struct LateCase {
    const char* title;
    int lateMs;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.title; }

class LateReplies : public ::testing::TestWithParam<LateCase> {
  protected:
    void SetUp() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }
    void TearDown() override { DisConnectDov_Oz_Er(); }

    // One poll as the program's capture timer makes it.
    bool Poll() { return tallytest::PollRecords(&handed); }

    std::vector<int> handed;
    tallytest::FailureCapture failures;
};

TEST_P(LateReplies, NothingHandedOutIsMadeUpDoubledOrLost) {
    const LateCase& c = GetParam();
    tallysim::Faults late;
    late.lateMs = c.lateMs;
    SimulatedMachine sim(late);
    ASSERT_TRUE(sim.started()) << sim.error();
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);

    // Stacks of 1, 2, 3 ... cards, so every record is known by its value.
    std::atomic<bool> counting{true};
    std::atomic<int> counted{0};
    std::thread operatorAtTheMachine([&] {
        while (counting.load()) {
            sim.machine().AddRecord(static_cast<unsigned>(counted.fetch_add(1) + 1));
            std::this_thread::sleep_for(150ms);
        }
    });

    // While every reply comes later than the 1000 ms a call waits, no call
    // can have its own answer: any success would be a reply taken for
    // another command's.
    const auto lateUntil = Clock::now() + std::max(8000ms, std::chrono::milliseconds(2 * c.lateMs));
    int lateSuccesses = 0;
    while (Clock::now() < lateUntil) {
        lateSuccesses += Poll() ? 1 : 0;
        int sum = -1, records = -1;
        lateSuccesses += GetDov_Oz_Er_State(&sum, &records);
        std::this_thread::sleep_for(800ms);
    }
    EXPECT_EQ(lateSuccesses, 0);
    EXPECT_TRUE(handed.empty());

    // In time again: the replies still on their way come first, then the
    // link is in step and takes in everything, counting going on a while.
    sim.machine().SetFaults(tallysim::Faults());
    const auto stopCountingAt = Clock::now() + 3s;
    const auto giveUpAt = Clock::now() + std::chrono::milliseconds(4 * c.lateMs) + 45s;
    bool stopped = false;
    while (Clock::now() < giveUpAt) {
        if (!stopped && Clock::now() >= stopCountingAt) {
            counting.store(false);
            operatorAtTheMachine.join();
            stopped = true;
        }
        const bool ok = Poll();
        if (stopped && ok && sim.machine().RecordCount() == 0 &&
            handed.size() + sim.machine().GetCounters().clearedUnsent ==
                static_cast<size_t>(counted.load())) {
            break;
        }
        std::this_thread::sleep_for(800ms);
    }
    if (!stopped) {
        counting.store(false);
        operatorAtTheMachine.join();
    }

    const tallysim::Counters counters = sim.machine().GetCounters();
    // Made up: a value never counted. Doubled: one twice (the values rise).
    for (size_t i = 0; i < handed.size(); ++i) {
        ASSERT_GE(handed[i], 1) << "at " << i;
        ASSERT_LE(handed[i], counted.load()) << "at " << i;
        if (i > 0) {
            ASSERT_GT(handed[i], handed[i - 1]) << "at " << i;
        }
    }
    // Lost: nothing but what the machine's clear takes before it was paged.
    EXPECT_EQ(handed.size() + counters.clearedUnsent, static_cast<size_t>(counted.load()));
    EXPECT_EQ(sim.machine().RecordCount(), 0u);
    EXPECT_GT(counted.load(), 10);
    EXPECT_TRUE(failures.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, LateReplies,
    ::testing::Values(LateCase{"late_1500ms", 1500}, LateCase{"late_3000ms", 3000},
                      LateCase{"late_6000ms", 6000}, LateCase{"late_10000ms", 10000}),
    [](const ::testing::TestParamInfo<LateCase>& row) { return row.param.title; });

}  // namespace
