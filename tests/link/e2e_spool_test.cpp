// Records past one call's 20000 outlive the caller's process: real caller
// processes (link_fetch_caller, on the shared library) against the
// simulated machine on a pseudo-terminal, ended by exiting or by SIGKILL
// right after their first call. The next process gets the rest, once, in
// order, and then what was counted meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "link/record_spool.h"
#include "tests/support/child_process.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using tallytest::ChildProcess;
using tallytest::RecordSequence;
using tallytest::SimulatedMachine;

std::vector<int> ReadValues(const std::string& path) {
    std::istringstream in(tallytest::ReadBytes(path));
    std::vector<int> values;
    for (int v; in >> v;) values.push_back(v);
    return values;
}

struct Ending {
    const char* name;
    const char* mode;
    int status;  // what ChildProcess::Wait reports
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class SpoolAcrossProcesses : public ::testing::TestWithParam<Ending> {};

TEST_P(SpoolAcrossProcesses, NextProcessGetsTheRestOnceInOrder) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    sim.AddRecords(30000, 1);
    tallytest::TempFolder out;

    ChildProcess first(FETCH_CALLER_PATH, {out / "first", "1", GetParam().mode});
    EXPECT_EQ(first.Wait(), GetParam().status) << first.Output();
    EXPECT_EQ(ReadValues(out / "first"), RecordSequence(20000, 1));
    // The machine was cleared; the other 10000 live only in the spool.
    EXPECT_EQ(sim.machine().RecordCount(), 0u);
    const std::string spool =
        sim.stateDir() + "/tallylink/" + tallylink::SpoolFileName("NRV7350K Card Counter (COM7)");
    EXPECT_TRUE(tallytest::PathExists(spool));

    sim.AddRecords(5, 40001);  // counted while no program ran
    ChildProcess second(FETCH_CALLER_PATH, {out / "second", "3", "exit"});
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    std::vector<int> expected = RecordSequence(10000, 20001);
    const std::vector<int> counted = RecordSequence(5, 40001);
    expected.insert(expected.end(), counted.begin(), counted.end());
    EXPECT_EQ(ReadValues(out / "second"), expected);
    EXPECT_FALSE(tallytest::PathExists(spool));
    EXPECT_EQ(sim.machine().GetCounters().clearedUnsent, 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, SpoolAcrossProcesses,
                         ::testing::Values(Ending{"exit", "exit", 0}, Ending{"kill", "kill", -1}),
                         [](const ::testing::TestParamInfo<Ending>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
