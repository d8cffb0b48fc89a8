// No count lost or handed out twice: the simulated machine answers late,
// loses answers, is counted on while it is paged, and the link is dropped
// and made again, while every record must come out exactly once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/tallylink.h"
#include "tests/link/poll_records.h"
#include "tests/link/short_reply_timeout.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using tallytest::FailureCapture;
using tallytest::SimulatedMachine;

std::vector<int> Sequence(unsigned count, unsigned first) {
    std::vector<int> values;
    for (unsigned i = 0; i < count; ++i) values.push_back(static_cast<int>((first + i) & 0xFFFF));
    return values;
}

class Lossless : public ::testing::Test {
  protected:
    void SetUp() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }
    void TearDown() override { DisConnectDov_Oz_Er(); }

    // One fetch; what it handed out is appended to `handed`.
    bool Fetch() { return tallytest::PollRecords(&handed); }

    std::vector<int> handed;
    FailureCapture failures;
};

// A machine answering every command after the caller's 1000 ms wait, polled
// back to back: no late reply is taken for the answer to a later command,
// so no made-up value comes out; once the machine answers in time again,
// every record comes out once.
// Real times: the lateness is set against the library's own timeout and
// resync time, and at a scaled-down timeout the delays that do not scale
// (the pseudo-terminal, a loaded or sanitized build) would eat the margin
// between them.
TEST_F(Lossless, LateMachineNeverYieldsAMadeUpValue) {
    for (int late : {1050, 1200, 1500}) {
        SCOPED_TRACE(late);
        handed.clear();
        tallysim::Faults faults;
        faults.lateMs = late;
        SimulatedMachine sim(faults);
        ASSERT_TRUE(sim.started()) << sim.error();
        // 58 records: 3 more than a page, so a state reply read as a page
        // would look like one (L = 10 is also a page of three values).
        sim.AddRecords(58, 100);
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
        for (int poll = 0; poll < 4; ++poll) Fetch();
        EXPECT_EQ(handed, std::vector<int>());

        tallysim::Faults prompt;
        sim.machine().SetFaults(prompt);
        for (int poll = 0; poll < 6 && handed.size() < 58; ++poll) Fetch();
        EXPECT_EQ(handed, Sequence(58, 100));
        EXPECT_TRUE(sim.WaitForClears(1, 2s));
        DisConnectDov_Oz_Er();
    }
}

// A machine that stalls past the point where its replies are written off
// and then answers its whole backlog at once: more replies come than are
// owed, which puts the line in doubt; the state is asked again until it is
// in step, and no reply is taken for a page it did not answer.
TEST_F(Lossless, StalledMachineAnsweringItsBacklogYieldsNoMadeUpValue) {
    // Stalled replies are written off, not late: the short reply timeout.
    const tallytest::ShortReplyTimeout shortTimeout;
    for (int stalledPolls : {2, 3, 4}) {
        SCOPED_TRACE(stalledPolls);
        handed.clear();
        SimulatedMachine sim;
        ASSERT_TRUE(sim.started()) << sim.error();
        // Two records: a state reply read as a page (L = 10, three values)
        // would hand out more than were announced, and look like a success.
        sim.AddRecords(2, 100);
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
        tallysim::Faults stalled;
        stalled.stalled = true;
        sim.machine().SetFaults(stalled);
        for (int poll = 0; poll < stalledPolls; ++poll) Fetch();
        EXPECT_TRUE(handed.empty());
        sim.machine().SetFaults(tallysim::Faults());
        for (int poll = 0; poll < 6; ++poll) Fetch();
        EXPECT_EQ(handed, Sequence(2, 100));
        EXPECT_EQ(sim.machine().RecordCount(), 0u);
        DisConnectDov_Oz_Er();
    }
}

// Every third command never answered: fetches fail now and then, but the
// link does not fall out of step, and no record is lost or repeated.
TEST_F(Lossless, LostAnswersLeaveTheLinkInStep) {
    // Lost answers are waited for in vain: the short reply timeout.
    const tallytest::ShortReplyTimeout shortTimeout;
    tallysim::Faults faults;
    faults.dropEvery = 3;
    SimulatedMachine sim(faults);
    ASSERT_TRUE(sim.started()) << sim.error();
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned next = 1;
    for (int round = 0; round < 6; ++round) {
        sim.AddRecords(5, next);
        next += 5;
        for (int poll = 0; poll < 10 && handed.size() < next - 1; ++poll) Fetch();
        // The machine forgets all it holds when the clear comes; the next
        // stacks are counted once it has.
        ASSERT_TRUE(sim.WaitForClears(static_cast<unsigned>(round + 1), 2s));
    }
    EXPECT_EQ(handed, Sequence(30, 1));
    EXPECT_GT(sim.machine().GetCounters().dropped, 0u);
}

// Connect, fetch, disconnect at once: the clear queued by the fetch goes out
// before the port closes.
TEST_F(Lossless, DisconnectRightAfterAFetchStillClears) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    for (int round = 0; round < 20; ++round) {
        sim.AddRecords(1, static_cast<unsigned>(round + 1));
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
        EXPECT_TRUE(Fetch());
        EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
        // The clear went out before the port closed. (The machine forgets
        // everything it holds when the clear comes, so the next stack is
        // counted once it has.)
        ASSERT_TRUE(sim.WaitForClears(static_cast<unsigned>(round + 1), 2s));
    }
    EXPECT_EQ(handed, Sequence(20, 1));
    EXPECT_EQ(sim.machine().RecordCount(), 0u);
}

// Counts made while the library pages land on the pages being read; the
// fetch takes them as records instead of failing, so a machine counted on
// faster than it is polled still has its store emptied, and nothing is lost
// but what the residual window between the last page and the clear allows.
TEST_F(Lossless, CountsDuringAFetchAreTakenNotLost) {
    SimulatedMachine sim({}, 7, "", /*pace=*/true);
    ASSERT_TRUE(sim.started()) << sim.error();
    sim.AddRecords(3000, 1);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    std::atomic<bool> counting{true};
    std::atomic<unsigned> counted{3000};
    std::thread operatorAtTheMachine([&] {
        while (counting) {
            sim.machine().AddRecord((counted.fetch_add(1) + 1) & 0xFFFF);
            std::this_thread::sleep_for(7ms);  // the operator's pace
        }
    });
    int successes = 0;
    for (int poll = 0; poll < 6; ++poll) successes += Fetch() ? 1 : 0;
    counting = false;
    operatorAtTheMachine.join();
    while (Fetch() && sim.machine().RecordCount() > 0) {
    }
    EXPECT_EQ(successes, 6);
    const tallysim::Counters c = sim.machine().GetCounters();
    EXPECT_EQ(handed.size() + c.clearedUnsent, counted.load());
    // What came out is the counted sequence with at most the residual
    // losses taken out: increasing, never repeated.
    EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end()));
    EXPECT_EQ(std::adjacent_find(handed.begin(), handed.end()), handed.end());
    // The window: a count made while the last (short) page is on the line,
    // up to about 10 ms, is cleared with the rest. Counting every 7 ms, at
    // most two counts fall into it per clear.
    EXPECT_LE(c.clearedUnsent, 2u * c.clears);
}

// Polling an empty machine sends no clear: a clear of nothing could only
// destroy a count made in that instant.
TEST_F(Lossless, EmptyMachineGetsNoClear) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    for (int poll = 0; poll < 3; ++poll) EXPECT_TRUE(Fetch());
    EXPECT_TRUE(handed.empty());
    // A clear that never goes out: time for one to arrive is the point.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sim.machine().GetCounters().clears, 0u);
}

}  // namespace
