// The seven exports against a scripted machine answering on its own thread.
#include "link/device_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "link/failure_report.h"
#include "link/tallylink.h"
#include "tests/link/fake_machine.h"
#include "tests/link/short_reply_timeout.h"
#include "tests/support/tally_test_support.h"

namespace {

using tallylink::Command;
using tallylink::kCmdClearRecords;
using tallylink::kCmdGetRecordPage;
using tallylink::kCmdGetState;
using tallytest::Bytes;
using tallytest::FakeMachine;

std::atomic<bool> g_machinePresent{true};

int FindMachine(char* name) {
    if (!g_machinePresent) return 0;
    std::strcpy(name, "COM7");
    return 1;
}

std::vector<int> Sequence(unsigned n, int first = 1) {
    std::vector<int> values(n);
    for (unsigned i = 0; i < n; ++i) values[i] = static_cast<int>((first + 7919u * i) % 65536u);
    return values;
}

std::vector<Command> FetchCommands(unsigned pages, bool withClear = true) {
    std::vector<Command> commands = {kCmdGetState};
    commands.insert(commands.end(), pages, kCmdGetRecordPage);
    if (withClear) commands.push_back(kCmdClearRecords);
    return commands;
}

class DeviceApiTest : public ::testing::Test {
  protected:
    static constexpr int kUntouched = -77;

    void SetUp() override {
        g_machinePresent = true;
        tallylink::SetPortBackendForTesting(&machine, &FindMachine);
        values.assign(tallylink::kMaxRecordsPerCall + 1, kUntouched);
    }
    void TearDown() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }

    void Connect() {
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
        machine.ClearWritten();
    }
    // One fetch into `values`; `count` keeps its value on failure.
    int Fetch() { return GetDov_Oz_Er_Record(&count, values.data()); }
    std::vector<int> Handed() const {
        return std::vector<int>(values.begin(), values.begin() + count);
    }

    // The scripted machine answers at once: a reply it leaves out is given
    // up on in a quarter of the real timeout.
    tallytest::ShortReplyTimeout shortTimeout;
    // Held-back records go to a spool in a state folder of the test's own.
    tallytest::TempFolder stateDir;
    tallytest::ScopedEnv stateEnv{"XDG_STATE_HOME", stateDir.path().c_str()};
    FakeMachine machine;
    std::vector<int> values;  // the caller's 20000 ints plus one guard
    unsigned count = 12345;
};

TEST_F(DeviceApiTest, NothingIsSentBeforeConnecting) {
    machine.AddRecords({5, 6});
    int sum = kUntouched, records = kUntouched;
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 0);
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(ClearDov_Oz_Er_Count(), 0);
    EXPECT_EQ(GetDov_Oz_Er_Ver(1), 0);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    int code = 99;
    EXPECT_EQ(GetLastErrorCode(&code), 1);
    EXPECT_EQ(code, 0);

    EXPECT_EQ(sum, kUntouched);
    EXPECT_EQ(records, kUntouched);
    EXPECT_EQ(count, 12345u);
    EXPECT_EQ(values[0], kUntouched);
    EXPECT_TRUE(machine.Written().empty());
    EXPECT_EQ(machine.OpenCalls(), 0);
}

TEST_F(DeviceApiTest, ConnectFindsOpensAndStartsThePort) {
    g_machinePresent = false;
    EXPECT_EQ(ConnectDov_Oz_Er(), 0);
    EXPECT_EQ(machine.OpenCalls(), 0);

    g_machinePresent = true;
    machine.FailOpen(true);
    EXPECT_EQ(ConnectDov_Oz_Er(), 0);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 0);
    EXPECT_FALSE(machine.IsStarted());

    machine.FailOpen(false);
    EXPECT_EQ(ConnectDov_Oz_Er(), 1);
    EXPECT_EQ(machine.OpenedPort(), tallylink::PortNumberFromName("COM7"));
    EXPECT_TRUE(machine.IsStarted());
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 1);
    EXPECT_EQ(GetDov_Oz_Er_Ver(-5), 1);

    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_FALSE(machine.IsStarted());
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 0);
    EXPECT_TRUE(machine.Written().empty());
}

// A monitor that does not start leaves the API connected but deaf: every
// exchange times out, and a disconnect still closes the port so that the
// next connect can open it again.
TEST_F(DeviceApiTest, MonitorThatDoesNotStart) {
    machine.FailStart(true);
    EXPECT_EQ(ConnectDov_Oz_Er(), 1);
    int sum = kUntouched, records = kUntouched;
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 0);
    EXPECT_EQ(sum, kUntouched);
    EXPECT_TRUE(machine.IsOpen());
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_FALSE(machine.IsOpen());
}

// A second connect runs the search again but never reopens the port; a
// failed search leaves the open connection alone.
TEST_F(DeviceApiTest, SecondConnectWhileConnected) {
    Connect();
    EXPECT_EQ(ConnectDov_Oz_Er(), 1);
    EXPECT_EQ(machine.OpenCalls(), 1);

    g_machinePresent = false;
    EXPECT_EQ(ConnectDov_Oz_Er(), 0);
    EXPECT_EQ(GetDov_Oz_Er_Ver(0), 1);
    EXPECT_TRUE(machine.IsStarted());
    int sum = 0, records = 0;
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 1);
    EXPECT_EQ(machine.OpenCalls(), 1);
}

TEST_F(DeviceApiTest, StateReadsCardSumAndRecordCount) {
    machine.AddRecords({100, 200});
    Connect();
    int sum = kUntouched, records = kUntouched;
    ASSERT_EQ(GetDov_Oz_Er_State(&sum, &records), 1);
    EXPECT_EQ(sum, 300);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(machine.Written(), std::vector<Command>{kCmdGetState});
}

// Sums of 2^31 and above do not fit an int; they wrap, without overflow.
TEST_F(DeviceApiTest, CardSumWrapsIntoInt) {
    Connect();
    machine.ReplaceAnswer(0, {tallytest::StateFrame(0xFFFFFFFEu, 65535)});
    int sum = 0, records = 0;
    ASSERT_EQ(GetDov_Oz_Er_State(&sum, &records), 1);
    EXPECT_EQ(sum, -2);
    EXPECT_EQ(records, 65535);
}

TEST_F(DeviceApiTest, StateFailuresLeaveOutputsUntouched) {
    Connect();
    machine.SilenceCommand(0);
    machine.ReplaceAnswer(1, {tallytest::Frame({0, 0, 0, 0, 0, 0, 1, 0x2C, 0})});  // L = 9
    int sum = kUntouched, records = kUntouched;
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 0);  // no reply
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 0);  // too short to decode
    EXPECT_EQ(sum, kUntouched);
    EXPECT_EQ(records, kUntouched);
}

struct FetchCase {
    unsigned records;
    unsigned pages;
};

// Paging goes on until a page brings fewer than 55 values, so a multiple of
// 55 costs one empty page more; an empty machine gets no clear, which could
// only destroy a count made in that instant.
TEST_F(DeviceApiTest, FetchPagesUntilAShortPageAndClears) {
    Connect();
    for (const FetchCase& c :
         std::vector<FetchCase>{{0, 0}, {1, 1}, {55, 2}, {56, 2}, {110, 3}, {111, 3}}) {
        SCOPED_TRACE(c.records);
        const std::vector<int> records = Sequence(c.records, static_cast<int>(c.records));
        machine.AddRecords(records);
        machine.ClearWritten();
        count = 12345;
        ASSERT_EQ(Fetch(), 1);
        EXPECT_EQ(count, c.records);
        EXPECT_EQ(Handed(), records);
        EXPECT_EQ(machine.Written(), FetchCommands(c.pages, /*withClear=*/c.records != 0));
        EXPECT_EQ(values[tallylink::kMaxRecordsPerCall], kUntouched);
    }
}

TEST_F(DeviceApiTest, NextFetchReturnsOnlyRecordsMadeInBetween) {
    machine.AddRecords({1, 2, 3});
    Connect();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{1, 2, 3}));
    machine.AddRecords({4});
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{4}));
}

// A page that never comes fails the fetch without a clear, so the machine
// keeps its records and the next poll gets them all.
TEST_F(DeviceApiTest, TimeoutOnSecondPageKeepsTheMachinesRecords) {
    const std::vector<int> records = Sequence(80);
    machine.AddRecords(records);
    Connect();
    machine.SilenceCommand(2);  // state, page 1, page 2
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(count, 12345u);
    EXPECT_EQ(values[0], kUntouched);
    EXPECT_EQ(machine.Written(),
              (std::vector<Command>{kCmdGetState, kCmdGetRecordPage, kCmdGetRecordPage}));
    EXPECT_EQ(machine.StoredRecords(), records);

    // The lost page reply may still come; until it is written off (after
    // about two reply timeouts) no command goes out whose answer it could be taken
    // for, so the next poll or two fail. Then every record comes, once.
    std::vector<int> handed;
    for (int poll = 0; poll < 4 && handed.empty(); ++poll) {
        if (Fetch() == 1) handed = Handed();
    }
    EXPECT_EQ(handed, records);
    EXPECT_TRUE(machine.StoredRecords().empty());
}

TEST_F(DeviceApiTest, StateTimeoutSendsNoPageAndNoClear) {
    machine.AddRecords({9});
    Connect();
    machine.SilenceCommand(0);
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(machine.Written(), std::vector<Command>{kCmdGetState});
    EXPECT_EQ(count, 12345u);
}

// Pages that deliver fewer values than announced would leave positions of
// an earlier fetch in the caller's array: the fetch fails instead.
TEST_F(DeviceApiTest, ShortDeliveryFailsWithoutClear) {
    machine.AddRecords(Sequence(60, 500));
    Connect();
    ASSERT_EQ(Fetch(), 1);  // fills the store with values of this fetch
    machine.AddRecords({11, 12, 13});
    machine.AnnounceCount(60);  // announces more than it holds
    machine.ClearWritten();
    std::fill(values.begin(), values.end(), kUntouched);
    count = 12345;
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(count, 12345u);
    EXPECT_EQ(values[0], kUntouched);
    EXPECT_EQ(machine.Written(), (std::vector<Command>{kCmdGetState, kCmdGetRecordPage}));
    EXPECT_EQ(machine.StoredRecords(), (std::vector<int>{11, 12, 13}));

    machine.AnnounceCount(-1);
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{11, 12, 13}));
}

// Odd and too-short pages: an odd byte is ignored, a page below four bytes
// holds nothing; the fetch counts what actually arrived.
TEST_F(DeviceApiTest, MalformedPagesContributeOnlyWholeValues) {
    Connect();
    machine.ReplaceAnswer(0, {tallytest::StateFrame(0, 2)});
    machine.ReplaceAnswer(1,
                          {tallytest::Frame({0, 0, 0, 1, 0x01, 0x02, 0x03})});  // L = 7: one value
    EXPECT_EQ(Fetch(), 0);                                                      // 1 of 2 arrived
    machine.ReplaceAnswer(2, {tallytest::StateFrame(0, 1)});
    machine.ReplaceAnswer(3, {tallytest::Frame({0, 0, 0, 1, 0x01, 0x02, 0x03})});
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), std::vector<int>{0x0102});
    machine.ReplaceAnswer(5, {tallytest::StateFrame(0, 1)});
    machine.ReplaceAnswer(6, {tallytest::Frame({0, 0, 0})});  // L = 3
    EXPECT_EQ(Fetch(), 0);
}

// Records counted while a fetch pages land on the pages being read: they
// are real records, handed out with the announced ones and cleared.
TEST_F(DeviceApiTest, RecordsCountedDuringTheFetchAreHandedOutToo) {
    machine.AddRecords(Sequence(130));
    Connect();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), Sequence(130));
    EXPECT_EQ(machine.Written(), FetchCommands(3));

    machine.AddRecords(Sequence(200));
    // 90 more came after the state reply. (110 fills its last page, so the
    // clear waits for the short page that ends the fetch; see
    // held_back_test.cpp for a count that leaves room on the last page.)
    machine.AnnounceCount(110);
    machine.ClearWritten();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), Sequence(200));
    EXPECT_EQ(machine.Written(), FetchCommands(4));
    EXPECT_TRUE(machine.StoredRecords().empty());
}

// A state reply that comes after its command was given up on is skipped:
// the next fetch asks again and takes only its own answers.
TEST_F(DeviceApiTest, LateReplyIsSkippedNotTakenForTheNextAnswer) {
    machine.AddRecords({5, 6, 7});
    Connect();
    const unsigned skippedBefore = tallylink::SkippedReplyCount();
    machine.SilenceCommand(0);
    EXPECT_EQ(Fetch(), 0);
    machine.SendUnasked(tallytest::StateFrame(300, 3));  // the late answer
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(tallylink::SkippedReplyCount() - skippedBefore, 1u);
}

// The machine can announce up to 65535 records while the caller has room
// for 20000: every announced record is read and cleared at once, and the
// calls that follow hand out the rest in order without asking the machine.
TEST_F(DeviceApiTest, MoreRecordsThanTheCallerCanTake) {
    const std::vector<int> records = Sequence(45000, 3);
    machine.AddRecords(records);
    Connect();
    std::vector<int> handed;

    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(count, 20000u);
    handed.insert(handed.end(), values.begin(), values.begin() + count);
    EXPECT_EQ(machine.Written(), FetchCommands(819));
    EXPECT_TRUE(machine.StoredRecords().empty());
    EXPECT_EQ(tallylink::HeldBackRecordCount(), 25000u);

    // New records wait on the machine while held-back ones go out.
    machine.AddRecords({42, 43});
    machine.ClearWritten();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(count, 20000u);
    handed.insert(handed.end(), values.begin(), values.begin() + count);

    // Held-back records survive a disconnect: the machine no longer has them.
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_EQ(Fetch(), 0);
    Connect();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(count, 5000u);
    handed.insert(handed.end(), values.begin(), values.begin() + count);
    EXPECT_TRUE(machine.Written().empty());
    EXPECT_EQ(handed, records);
    EXPECT_EQ(values[tallylink::kMaxRecordsPerCall], kUntouched);

    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{42, 43}));
    EXPECT_EQ(machine.Written(), FetchCommands(1));
}

// The largest store: the library takes all 65535 values and nothing is
// written past its store or the caller's array.
TEST_F(DeviceApiTest, LargestStoreIsReadWhole) {
    const std::vector<int> records = Sequence(65535, 11);
    machine.AddRecords(records);
    Connect();
    std::vector<int> handed;
    for (int call = 0; call < 4; ++call) {
        ASSERT_EQ(Fetch(), 1);
        handed.insert(handed.end(), values.begin(), values.begin() + count);
    }
    EXPECT_EQ(handed, records);
    EXPECT_EQ(tallylink::HeldBackRecordCount(), 0u);
    EXPECT_EQ(values[tallylink::kMaxRecordsPerCall], kUntouched);
}

TEST_F(DeviceApiTest, ClearSendsTheClearCommandWithoutWaiting) {
    machine.AddRecords({1});
    Connect();
    EXPECT_EQ(ClearDov_Oz_Er_Count(), 1);
    EXPECT_EQ(machine.Written(), std::vector<Command>{kCmdClearRecords});
}

// A reply of the machine that nobody asked for is not taken for the answer
// of the next command: each exchange starts from an unsignalled event.
TEST_F(DeviceApiTest, StrayFrameIsNotTakenForTheNextReply) {
    Connect();
    machine.SendUnasked(tallytest::StateFrame(300, 3));
    machine.SilenceCommand(0);
    int sum = kUntouched, records = kUntouched;
    machine.WaitUntilIdle();  // the stray frame has landed and set the event
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 0);
    EXPECT_EQ(sum, kUntouched);
}

// Reconnecting while the machine's thread keeps delivering frames: the
// reply event is reused, never destroyed under a waiter or a signaller.
TEST_F(DeviceApiTest, ReconnectingUnderTrafficIsSafe) {
    machine.AddRecords({7});
    Connect();
    for (int i = 0; i < 200; ++i) {
        machine.SendUnasked(tallytest::StateFrame(1, 1));
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    }
    // Once the noise is over the line is in step again.
    machine.WaitUntilIdle();
    int sum = 0, records = 0;
    EXPECT_EQ(GetDov_Oz_Er_State(&sum, &records), 1);
    EXPECT_EQ(records, 1);
}

// A clear that never reached the machine leaves the records it should have
// cleared there; after the next connect they are recognised (same first
// values, same order) and not handed out again, while records counted since
// come out as usual.
TEST_F(DeviceApiTest, RecordsWhoseClearWasLostAreNotHandedOutTwice) {
    machine.AddRecords({100, 100, 250});
    Connect();
    machine.LoseClears(true);
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{100, 100, 250}));
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    machine.LoseClears(false);

    machine.AddRecords({7});
    Connect();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), std::vector<int>{7});
    EXPECT_TRUE(machine.StoredRecords().empty());

    // Only while the machine still holds them: equal values counted anew
    // after a clear that did get through are records like any other.
    machine.AddRecords({100, 100, 250});
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(Handed(), (std::vector<int>{100, 100, 250}));
}

// The failure report shown while connecting leaves the host's window
// usable; a connect the operator makes from there (the host's report hook
// calling back into the library) returns at once instead of locking up.
int g_nestedConnect = -1;
void ConnectingSink(const char*, const char*) { g_nestedConnect = ConnectDov_Oz_Er(); }

TEST_F(DeviceApiTest, ConnectFromInsideTheConnectReportReturnsAtOnce) {
    tallylink::SetFailureSinkForTesting(&ConnectingSink);
    machine.OnOpen([] { tallylink::ReportFailure("SetCommState()", EIO, 7); });
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    EXPECT_EQ(g_nestedConnect, 0);
    machine.OnOpen(nullptr);
    tallylink::SetFailureSinkForTesting(nullptr);
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
    EXPECT_EQ(ConnectDov_Oz_Er(), 1);
}

TEST(DeviceApiArguments, NullOutputsAreRefused) {
    FakeMachine machine;
    tallylink::SetPortBackendForTesting(&machine, &FindMachine);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    int value = 0;
    unsigned count = 0;
    EXPECT_EQ(GetDov_Oz_Er_State(nullptr, &value), 0);
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, nullptr), 0);
    EXPECT_EQ(GetLastErrorCode(nullptr), 1);
    EXPECT_TRUE(machine.Written().empty());
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

}  // namespace
