// Records past one call's 20000 outlive the caller's process: real caller
// processes (link_fetch_caller, on the shared library) against the
// simulated machine on a pseudo-terminal, ended by exiting or by SIGKILL
// right after their first call. The next process gets the rest, once, in
// order, and then what was counted meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// The spool of a simulated machine: named after its friendly name and the
// pseudo-terminal behind it.
std::string SpoolName(SimulatedMachine& sim) {
    return tallylink::SpoolFileName(sim.port().FriendlyName() + " at " + sim.port().DevicePath());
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
    const std::string spool = sim.stateDir() + "/tallylink/" + SpoolName(sim);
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

namespace {

// Two programs of one user, each with its own machine, and both machines
// called "NRV7350K Card Counter (COM7)" (each program sees its own port
// directory, as on two PCs sharing a home folder, or one PC where the COM
// number repeats). While A's spool holds 10000 of A's records, B's fetches
// hand out only B's; A gets its own back afterwards.
TEST(SpoolOfNamesakes, NoRecordCrossesBetweenMachinesOfOneName) {
    SimulatedMachine simA;
    ASSERT_TRUE(simA.started()) << simA.error();
    SimulatedMachine simB;
    ASSERT_TRUE(simB.started()) << simB.error();
    ASSERT_EQ(simA.port().FriendlyName(), simB.port().FriendlyName());
    tallytest::TempFolder out;
    const std::string state = out.MakeDir("state");
    auto env = [&](SimulatedMachine& sim) {
        return std::vector<std::string>{"TALLYLINK_PORT_DIR=" + sim.portDir(),
                                        "XDG_STATE_HOME=" + state};
    };
    simA.AddRecords(30000, 1);
    simB.AddRecords(5, 50001);

    // A stays connected, holding 10000 back, while B fetches.
    ChildProcess a(FETCH_CALLER_PATH, {out / "a", "1", "hold"}, env(simA));
    ASSERT_TRUE(a.WaitForText("fetched 20000")) << a.Output();
    ChildProcess b(FETCH_CALLER_PATH, {out / "b", "2", "exit"}, env(simB));
    EXPECT_EQ(b.Wait(), 0) << b.Output();
    EXPECT_EQ(ReadValues(out / "b"), RecordSequence(5, 50001));
    a.Signal(SIGKILL);
    a.Wait();
    EXPECT_TRUE(tallytest::PathExists(state + "/tallylink/" + SpoolName(simA)));

    // Nor after A is gone: A's records wait in A's spool for A alone.
    simB.AddRecords(3, 60001);
    ChildProcess b2(FETCH_CALLER_PATH, {out / "b2", "1", "exit"}, env(simB));
    EXPECT_EQ(b2.Wait(), 0) << b2.Output();
    EXPECT_EQ(ReadValues(out / "b2"), RecordSequence(3, 60001));

    ChildProcess a2(FETCH_CALLER_PATH, {out / "a2", "2", "exit"}, env(simA));
    EXPECT_EQ(a2.Wait(), 0) << a2.Output();
    std::vector<int> all = ReadValues(out / "a");
    const std::vector<int> rest = ReadValues(out / "a2");
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, RecordSequence(30000, 1));
    EXPECT_FALSE(tallytest::PathExists(state + "/tallylink/" + SpoolName(simA)));
}

}  // namespace

namespace {

// A spool the next process must not trust: damaged on disk, or another
// user's file (copied in with theirs). It is moved aside, whole, and
// reported; its records are not handed out, and what the machine counted
// since is.
struct Untrusted {
    const char* name;
    void (*spoil)(const std::string& path);
    const char* why;
};

void PrintTo(const Untrusted& row, std::ostream* out) { *out << row.name; }

class UntrustedSpool : public ::testing::TestWithParam<Untrusted> {};

TEST_P(UntrustedSpool, IsMovedAsideReportedAndNotHandedOut) {
    SimulatedMachine sim;
    ASSERT_TRUE(sim.started()) << sim.error();
    sim.AddRecords(30000, 1);
    tallytest::TempFolder out;
    ChildProcess first(FETCH_CALLER_PATH, {out / "first", "1", "kill"});
    EXPECT_EQ(first.Wait(), -1) << first.Output();
    const std::string folder = sim.stateDir() + "/tallylink";
    const std::string spool = folder + "/" + SpoolName(sim);
    ASSERT_TRUE(tallytest::PathExists(spool));
    GetParam().spoil(spool);
    if (::testing::Test::IsSkipped()) return;

    sim.AddRecords(5, 40001);
    ChildProcess second(FETCH_CALLER_PATH, {out / "second", "2", "exit"});
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_EQ(ReadValues(out / "second"), RecordSequence(5, 40001));
    EXPECT_NE(second.Output().find("could not be read back"), std::string::npos) << second.Output();
    EXPECT_NE(second.Output().find(GetParam().why), std::string::npos) << second.Output();
    EXPECT_FALSE(tallytest::PathExists(spool));
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        keptAside |= entry.path().filename().string().rfind(SpoolName(sim) + ".bad-", 0) == 0;
    }
    EXPECT_TRUE(keptAside);
}

INSTANTIATE_TEST_SUITE_P(
    Spoils, UntrustedSpool,
    ::testing::Values(Untrusted{"damaged",
                                [](const std::string& path) {
                                    std::string bytes = tallytest::ReadBytes(path);
                                    bytes[bytes.size() / 2] ^= 0x40;
                                    ASSERT_TRUE(tallytest::WriteBytes(path, bytes));
                                },
                                "checksum does not match"},
                      Untrusted{"another_users",
                                [](const std::string& path) {
                                    // Only root can give a file away.
                                    if (chown(path.c_str(), 65534, 65534) != 0) {
                                        GTEST_SKIP() << "not root";
                                    }
                                },
                                "belongs to another user"}),
    [](const ::testing::TestParamInfo<Untrusted>& row) { return std::string(row.param.name); });

}  // namespace
