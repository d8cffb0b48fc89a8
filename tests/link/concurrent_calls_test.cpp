// Several threads calling the exports at once: each call runs alone, so no
// value is made up, doubled or lost between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/tallylink.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using tallytest::SimulatedMachine;

class ConcurrentCalls : public ::testing::Test {
  protected:
    void SetUp() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }
    void TearDown() override { DisConnectDov_Oz_Er(); }
    tallytest::FailureCapture failures;
};

// Four pollers while the machine counts 1, 2, 3 ...: every value comes out
// once over all threads, in order within each thread, and none is made up.
TEST_F(ConcurrentCalls, FourPollersShareTheRecordsExactlyOnce) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);

    std::atomic<bool> counting{true};
    std::atomic<unsigned> counted{0};
    std::thread operatorAtTheMachine([&] {
        while (counting.load()) {
            sim.machine().AddRecord(counted.fetch_add(1) + 1);
            // Faster than any operator, yet slower than the 2 ms a free
            // place the clear behind a last page bets on: at 2 ms a page
            // could fill up behind that clear and wipe a count (reported).
            std::this_thread::sleep_for(3ms);
        }
    });

    constexpr int kPollers = 4;
    std::vector<std::vector<int>> handed(kPollers);
    std::vector<std::thread> pollers;
    std::atomic<bool> polling{true};
    for (int t = 0; t < kPollers; ++t) {
        pollers.emplace_back([&, t] {
            std::vector<int> values(20000, -1);
            while (polling.load()) {
                unsigned count = 0;
                if (GetDov_Oz_Er_Record(&count, values.data()) == 1) {
                    handed[t].insert(handed[t].end(), values.begin(), values.begin() + count);
                }
                int sum = 0, records = 0;
                GetDov_Oz_Er_State(&sum, &records);
                EXPECT_EQ(GetDov_Oz_Er_Ver(0), 1);
            }
        });
    }
    std::this_thread::sleep_for(3s);
    counting.store(false);
    operatorAtTheMachine.join();
    polling.store(false);
    for (std::thread& poller : pollers) poller.join();

    // What is still on the machine comes out on one more fetch.
    std::vector<int> all;
    std::vector<int> values(20000, -1);
    unsigned count = 0;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    all.insert(all.end(), values.begin(), values.begin() + count);
    for (const std::vector<int>& one : handed) {
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
        all.insert(all.end(), one.begin(), one.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a value came out twice";
    ASSERT_FALSE(all.empty());
    EXPECT_GE(all.front(), 1) << "a value was made up";
    EXPECT_LE(all.back(), static_cast<int>(counted.load()));
    // Nothing lost but what the machine's own clear window takes.
    const tallysim::Counters c = sim.machine().GetCounters();
    EXPECT_EQ(all.size() + c.clearedUnsent, counted.load());
    EXPECT_GT(c.clears, 4u);
    EXPECT_TRUE(failures.Reports().empty());
}

// The monitor thread stays blocked in its failure report (a box the
// operator has not dismissed) while other threads call in: they do not
// wait for it, since it never needs the lock the calls hold.
TEST_F(ConcurrentCalls, CallsGoOnWhileTheMonitorThreadShowsAReport) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    failures.Hold();
    sim.port().Vanish();
    ASSERT_TRUE(failures.WaitFor(1, 5s));

    auto call = [](auto body) { return std::async(std::launch::async, body); };
    auto state = call([] {
        int sum = 0, records = 0;
        return GetDov_Oz_Er_State(&sum, &records);
    });
    auto fetch = call([] {
        unsigned count = 0;
        std::vector<int> values(20000);
        return GetDov_Oz_Er_Record(&count, values.data());
    });
    auto reconnect = call([] { return DisConnectDov_Oz_Er() * 10 + ConnectDov_Oz_Er(); });
    for (auto* pending : {&state, &fetch, &reconnect}) {
        ASSERT_EQ(pending->wait_for(5s), std::future_status::ready);
    }
    EXPECT_EQ(state.get(), 0);
    EXPECT_EQ(fetch.get(), 0);
    EXPECT_EQ(reconnect.get(), 10);  // disconnected; the machine is not plugged in
    failures.Release();
}

// A window asks how far a fetch has come while its own thread waits for
// it: the answer never waits for the fetch, counts only upwards, announces
// what the state reply said, and stops once the fetch returned.
TEST_F(ConcurrentCalls, ProgressOfAFetchIsReadWhileItPages) {
    constexpr unsigned kStored = 6000;  // 110 pages, paced at the wire's speed
    SimulatedMachine sim(tallysim::Faults(), 7, "", true);
    ASSERT_TRUE(sim.started()) << sim.error();
    sim.AddRecords(kStored);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);

    unsigned received = 0, announced = 0;
    EXPECT_EQ(GetDov_Oz_Er_Progress(&received, &announced), 0) << "no fetch under way";
    EXPECT_EQ(GetDov_Oz_Er_Progress(nullptr, &announced), 0);

    std::atomic<bool> done{false};
    std::vector<int> values(20000);
    unsigned count = 0;
    auto fetch = std::async(std::launch::async, [&] {
        const int result = GetDov_Oz_Er_Record(&count, values.data());
        done.store(true);
        return result;
    });
    std::vector<unsigned> seen;
    unsigned lastAnnounced = 0;
    while (!done.load()) {
        if (GetDov_Oz_Er_Progress(&received, &announced) == 1) {
            seen.push_back(received);
            lastAnnounced = announced;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(fetch.get(), 1);
    EXPECT_EQ(count, kStored);
    EXPECT_EQ(lastAnnounced, kStored);
    ASSERT_GT(seen.size(), 2u) << "a paced fetch of 110 pages was seen under way";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), kStored);
    EXPECT_GT(seen.back(), 0u) << "pages were counted as they arrived";
    EXPECT_EQ(GetDov_Oz_Er_Progress(&received, &announced), 0) << "the fetch has returned";
}

}  // namespace
