// The seven exports of tallylink.dll, called as a Windows program calls them
// (through the import library), against tallysim on a pseudo-terminal that
// wine shows as COM7. Each ctest entry runs one group of these cases with a
// simulator of its own, started by with_tallysim.sh with the faults the
// group needs (see CMakeLists.txt); that script also checks the machine's
// own account of what was cleared once the program has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "link/tallylink.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kRoom = 20000;

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::stoul(text)) : fallback;
}

// The quantities tallysim --records N --seed S stores: the same generator
// and distribution (both built with GCC's standard library), so the values
// and their order can be checked one by one.
std::vector<int> SimulatorRecords(unsigned count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> quantity(1, 200);
    std::vector<int> values;
    for (unsigned i = 0; i < count; ++i) values.push_back(static_cast<int>(quantity(random)));
    return values;
}

class Link : public ::testing::Test {
  protected:
    void TearDown() override { DisConnectDov_Oz_Er(); }
    std::vector<int> values = std::vector<int>(kRoom, -1);
};

// No machine on COM7 (the registry still names the port).
using Unconnected = Link;

TEST_F(Unconnected, CallsBeforeConnectingFailWithoutTouchingOutputs) {
    int cardSum = -7, recordCount = -7;
    unsigned count = 0xDEAD;
    EXPECT_EQ(GetDov_Oz_Er_State(&cardSum, &recordCount), 0);
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    EXPECT_EQ(ClearDov_Oz_Er_Count(), 0);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 0);
    unsigned received = 7, announced = 7;
    EXPECT_EQ(GetDov_Oz_Er_Progress(&received, &announced), 0);  // no fetch under way
    EXPECT_EQ(received, 7u);
    EXPECT_EQ(announced, 7u);
    EXPECT_EQ(cardSum, -7);
    EXPECT_EQ(recordCount, -7);
    EXPECT_EQ(count, 0xDEADu);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    int code = -1;
    EXPECT_EQ(GetLastErrorCode(&code), 1);
    EXPECT_EQ(code, 0);
}

TEST_F(Unconnected, ConnectFailsWhenThePortHasNoDevice) {
    EXPECT_EQ(ConnectDov_Oz_Er(), 0);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 0);
}

// A machine holding TALLY_SIM_RECORDS records made with TALLY_SIM_SEED,
// answering (perhaps in split bursts, after junk, or late).
using Fetch = Link;

TEST_F(Fetch, HandsOverEveryRecordInOrderAndClearsThem) {
    const unsigned expectedCount = EnvNumber("TALLY_SIM_RECORDS", 0);
    const std::vector<int> expected =
        SimulatorRecords(expectedCount, EnvNumber("TALLY_SIM_SEED", 1));
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 1);
    // A second connect finds the machine again and keeps the open port.
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);

    int cardSum = -1, recordCount = -1;
    ASSERT_EQ(GetDov_Oz_Er_State(&cardSum, &recordCount), 1);
    EXPECT_EQ(recordCount, static_cast<int>(expectedCount));
    EXPECT_EQ(cardSum, std::accumulate(expected.begin(), expected.end(), 0));

    unsigned count = 0xDEAD;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    ASSERT_EQ(count, expectedCount);
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(values[i], expected[i]) << "record " << i;
    EXPECT_EQ(values[count < kRoom ? count : kRoom - 1], count < kRoom ? -1 : expected.back());

    // The clear went out with the fetch: the machine holds nothing now.
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(GetDov_Oz_Er_State(&cardSum, &recordCount), 1);
    EXPECT_EQ(recordCount, 0);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 0);
}

// A machine holding 30000 records (TALLY_SIM_RECORDS): one call hands out
// 20000, the rest is read and cleared with them and held back by the library
// (in its spool under %LOCALAPPDATA%) for the calls that follow, also in a
// later process.
using HeldBack = Link;

std::vector<int> Slice(const std::vector<int>& all, unsigned from, unsigned count) {
    return std::vector<int>(all.begin() + from, all.begin() + from + count);
}

TEST_F(HeldBack, RecordsPastOneCallComeWithTheNextCallsInOrder) {
    const std::vector<int> expected = SimulatorRecords(EnvNumber("TALLY_SIM_RECORDS", 0), 1);
    ASSERT_EQ(expected.size(), 30000u);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned count = 0;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    ASSERT_EQ(count, kRoom);
    EXPECT_EQ(values, Slice(expected, 0, kRoom));
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    ASSERT_EQ(count, 10000u);
    EXPECT_EQ(Slice(values, 0, count), Slice(expected, kRoom, count));
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    EXPECT_EQ(count, 0u);
}

// Run as two processes against one machine: the first takes one call's
// worth and ends, the second gets the rest, once.
TEST_F(HeldBack, FirstProcessTakesOneCallsWorth) {
    const std::vector<int> expected = SimulatorRecords(EnvNumber("TALLY_SIM_RECORDS", 0), 1);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned count = 0;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    ASSERT_EQ(count, kRoom);
    EXPECT_EQ(values, Slice(expected, 0, kRoom));
}

TEST_F(HeldBack, NextProcessGetsTheRest) {
    const std::vector<int> expected = SimulatorRecords(EnvNumber("TALLY_SIM_RECORDS", 0), 1);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned count = 0;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    ASSERT_EQ(count, 10000u);
    EXPECT_EQ(Slice(values, 0, count), Slice(expected, kRoom, count));
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    EXPECT_EQ(count, 0u);
}

// A machine that answers nothing usable (silent, a wrong closing byte, or
// pages too short): calls fail after their wait, outputs stay untouched and
// no clear goes out (the script checks the machine still holds its records).
using Unanswered = Link;

TEST_F(Unanswered, StateFailsWithoutTouchingOutputs) {
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    int cardSum = -7, recordCount = -7;
    EXPECT_EQ(GetDov_Oz_Er_State(&cardSum, &recordCount), 0);
    EXPECT_EQ(cardSum, -7);
    EXPECT_EQ(recordCount, -7);
}

TEST_F(Unanswered, FetchFailsWithoutTouchingOutputs) {
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned count = 0xDEAD;
    const auto before = Clock::now();
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    // Each exchange waits at most 1000 ms: no hang.
    EXPECT_LT(Clock::now() - before, milliseconds(10000));
    EXPECT_EQ(count, 0xDEADu);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
}

// A machine pulled out after its first page (tallysim --vanish-after 1).
using Vanish = Link;

TEST_F(Vanish, FetchFailsAndLaterCallsFailAtOnce) {
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    unsigned count = 0xDEAD;
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    EXPECT_EQ(count, 0xDEADu);

    // The monitor notices the device is gone (the queue count cannot be
    // read) and ends instead of spinning; from then on calls fail at once.
    int cardSum = 0, recordCount = 0;
    bool failsAtOnce = false;
    for (auto deadline = Clock::now() + milliseconds(5000);
         !failsAtOnce && Clock::now() < deadline;) {
        const auto start = Clock::now();
        failsAtOnce = GetDov_Oz_Er_State(&cardSum, &recordCount) == 0 &&
                      Clock::now() - start < milliseconds(100);
    }
    ASSERT_TRUE(failsAtOnce);
    const auto before = Clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetDov_Oz_Er_State(&cardSum, &recordCount), 0);
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    EXPECT_LT(Clock::now() - before, milliseconds(500));
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 1);  // still "connected" until the caller disconnects
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_EQ(ConnectDov_Oz_Er(), 0);  // nothing behind COM7 any more
}

}  // namespace
