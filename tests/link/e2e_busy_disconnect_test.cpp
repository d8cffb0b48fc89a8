// A disconnect right after a fetch, over the real serial engine and a
// pseudo-terminal, while the monitor thread gets the processor late (each
// clear held back by it, as on a machine busy with other work): the clear
// still reaches the machine before the port closes, so no record handed out
// stays stored there to be recognised, or taken again, after the next
// connect.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "link/device_api.h"
#include "link/serial_session.h"
#include "link/tallylink.h"
#include "tests/support/tally_test_support.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tallytest::RecordSequence;
using tallytest::SimulatedMachine;

// Longer than a fetch and the closing port together used to wait for a
// clear (250 ms each, and 250 ms of flushing), shorter than an exchange may
// take (the reply timeout, 1 s), which a disconnect now waits.
constexpr unsigned kStarvedMs = 800;

class StarvedMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        tallylink::SetPortBackendForTesting(nullptr, nullptr);
        tallylink::SetClearHoldForTesting(kStarvedMs);
    }
    void TearDown() override {
        tallylink::SetClearHoldForTesting(0);
        DisConnectDov_Oz_Er();
    }
};

TEST_F(StarvedMonitor, EveryClearArrivesBeforeThePortCloses) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    std::vector<int> handedOut;
    for (int cycle = 1; cycle <= 20; ++cycle) {
        sim.AddRecords(1, cycle);
        ASSERT_EQ(ConnectDov_Oz_Er(), 1) << "cycle " << cycle;
        unsigned count = 0;
        std::vector<int> values(20000);
        ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1) << "cycle " << cycle;
        handedOut.insert(handedOut.end(), values.begin(), values.begin() + count);
        EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
        // Written before the port closed, the clear is in the machine's
        // input: it only has to read it.
        EXPECT_TRUE(tallytest::WaitUntil([&] { return sim.machine().RecordCount() == 0; }, 2s))
            << "cycle " << cycle << ": the machine kept a record already handed out";
    }
    EXPECT_EQ(handedOut, RecordSequence(20, 1));
    EXPECT_EQ(sim.machine().GetCounters().clearedUnsent, 0u);
}

}  // namespace
