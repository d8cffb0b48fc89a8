// The window in which a count is wiped unseen, over the real serial engine
// and a pseudo-terminal: the simulated machine answers 500 ms after each
// command, and a stack is counted while the last page's reply is on its
// way. With room to spare on that page the clear went out right behind its
// command and reached the machine before the count, so the count survives
// for the next fetch; a last page without room keeps the clear behind its
// reply, and the count made meanwhile is wiped, as the README says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/tallylink.h"
#include "tests/support/tally_test_support.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tallytest::RecordSequence;
using tallytest::SimulatedMachine;

class ClearWindow : public ::testing::Test {
  protected:
    void SetUp() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }
    void TearDown() override { DisConnectDov_Oz_Er(); }

    std::vector<int> Fetch() {
        unsigned count = 0;
        std::vector<int> values(20000);
        EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
        values.resize(count);
        return values;
    }

    // Stores `stored` records, then fetches them from a machine that
    // answers 500 ms late while a stack (quantity 999) is counted 100 ms
    // after the command of the page that ends the fetch came. Returns how many records the
    // machine cleared without ever sending them.
    std::uint64_t CountDuringTheLastPage(unsigned stored) {
        SimulatedMachine sim;
        EXPECT_TRUE(sim.started()) << sim.error();
        sim.AddRecords(1, 1);
        EXPECT_EQ(ConnectDov_Oz_Er(), 1);
        EXPECT_EQ(Fetch(), std::vector<int>{1});  // a clean fetch: the line is trusted
        EXPECT_TRUE(sim.WaitForClears(1, 2s));

        tallysim::Faults late;
        late.lateMs = 500;
        sim.machine().SetFaults(late);
        sim.AddRecords(stored, 10);
        // The page that ends the fetch: the first one short of 55 values.
        const unsigned lastPage = sim.machine().GetCounters().pages + stored / 55 + 1;
        std::thread operatorAtTheMachine([&] {
            tallytest::WaitUntil([&] { return sim.machine().GetCounters().pages >= lastPage; }, 5s);
            std::this_thread::sleep_for(100ms);
            sim.machine().AddRecord(999);
        });
        EXPECT_EQ(Fetch(), RecordSequence(stored, 10));
        operatorAtTheMachine.join();

        sim.machine().SetFaults(tallysim::Faults());
        const std::vector<int> next = Fetch();
        const std::uint64_t wiped = sim.machine().GetCounters().clearedUnsent;
        EXPECT_EQ(next, wiped == 0 ? std::vector<int>{999} : std::vector<int>());
        DisConnectDov_Oz_Er();
        return wiped;
    }
};

TEST_F(ClearWindow, ClearBehindALastPageWithRoomLetsALaterCountSurvive) {
    const unsigned lossesBefore = tallylink::EarlyClearLossCount();
    EXPECT_EQ(CountDuringTheLastPage(3), 0u);
    EXPECT_EQ(tallylink::EarlyClearLossCount(), lossesBefore);
}

TEST_F(ClearWindow, ClearAfterAFullLastPageWipesACountMadeMeanwhile) {
    // 110 fills its last page: the clear waits for the empty page after it.
    EXPECT_EQ(CountDuringTheLastPage(110), 1u);
}

}  // namespace
