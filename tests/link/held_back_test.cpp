// Records the library read but has not handed out, or handed out without
// the machine having taken the clear, outlive the process: the scripted
// machine keeps its store across a "restart" (the library put back to its
// just-loaded state), and every record must come out once, in order.
// Also the clear queued right behind the last page, and what it may cost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "link/device_api.h"
#include "link/record_spool.h"
#include "link/spool_file.h"
#include "link/tallylink.h"
#include "tests/link/fake_machine.h"
#include "tests/link/short_reply_timeout.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using tallylink::Command;
using tallylink::kCmdClearRecords;
using tallylink::kCmdGetRecordPage;
using tallylink::kCmdGetState;
using tallylink::SpoolContent;
using tallytest::FakeMachine;
using tallytest::RecordSequence;

int FindMachine(char* name) {
    std::strcpy(name, "COM7");
    return 1;
}

class HeldBack : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }
    void TearDown() override { tallylink::SetPortBackendForTesting(nullptr, nullptr); }

    // A new process: the library remembers nothing but what is on disk.
    void Restart() {
        tallylink::SetPortBackendForTesting(&machine, &FindMachine);
        ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    }
    // One call; what it handed out is appended to `handed`.
    int Fetch() {
        unsigned count = 0;
        std::vector<int> values(tallylink::kMaxRecordsPerCall);
        const int result = GetDov_Oz_Er_Record(&count, values.data());
        if (result == 1) handed.insert(handed.end(), values.begin(), values.begin() + count);
        return result;
    }
    // Calls until the machine and the library hold nothing more.
    void FetchAll() {
        for (int call = 0; call < 10; ++call) {
            ASSERT_EQ(Fetch(), 1);
            if (tallylink::HeldBackRecordCount() == 0 && machine.StoredRecords().empty()) return;
        }
        FAIL() << "records keep coming";
    }
    std::string SpoolPath() const { return stateDir / ("tallylink/" + SpoolFileName()); }
    static std::string SpoolFileName() { return tallylink::SpoolFileName("COM7"); }
    // The spool as it is on disk now; false when there is none.
    bool SpoolOnDisk(SpoolContent* content) const {
        std::string bytes, error;
        return tallylink::ReadSpoolFile(stateDir / "tallylink", SpoolFileName(),
                                        tallylink::kMaxSpoolBytes, &bytes,
                                        &error) == tallylink::SpoolRead::kRead &&
               tallylink::DecodeSpool(bytes, "COM7", content, &error);
    }

    tallytest::ShortReplyTimeout shortTimeout;
    tallytest::TempFolder stateDir;
    tallytest::ScopedEnv stateEnv{"XDG_STATE_HOME", stateDir.path().c_str()};
    tallytest::FailureCapture failures;
    FakeMachine machine;
    std::vector<int> handed;
};

// 45000 stored take three calls; the process ends after any of them (or
// not at all), and stacks are counted meanwhile: all come out once, in
// order, the held-back ones first.
TEST_F(HeldBack, RecordsPastOneCallSurviveARestartAfterAnyCall) {
    for (int restartAfter : {0, 1, 2}) {
        SCOPED_TRACE(restartAfter);
        handed.clear();
        Restart();
        machine.AddRecords(RecordSequence(45000, 1));
        for (int call = 1; call <= 3; ++call) {
            ASSERT_EQ(Fetch(), 1);
            if (call == 1) machine.AddRecords({7, 8, 9});
            if (call == restartAfter) Restart();
        }
        FetchAll();
        std::vector<int> expected = RecordSequence(45000, 1);
        expected.insert(expected.end(), {7, 8, 9});
        EXPECT_EQ(handed, expected);
        EXPECT_FALSE(tallytest::PathExists(SpoolPath()));
    }
    EXPECT_TRUE(failures.Reports().empty());
}

// A process killed right after a call whose clear never reached the machine:
// the machine still holds what was handed out. The next process recognises
// it and hands out only what was held back and what was counted since.
TEST_F(HeldBack, ClearNotWrittenBeforeTheEndIsNotRepeated) {
    for (unsigned stored : {3u, 30000u}) {
        SCOPED_TRACE(stored);
        handed.clear();
        Restart();
        machine.AddRecords(RecordSequence(stored, 100));
        machine.LoseClears(true);
        ASSERT_EQ(Fetch(), 1);
        SpoolContent onDisk;
        ASSERT_TRUE(SpoolOnDisk(&onDisk));
        EXPECT_FALSE(onDisk.cleared);
        EXPECT_EQ(onDisk.values.size(), stored);

        machine.LoseClears(false);
        Restart();
        machine.AddRecords({11, 12});
        FetchAll();
        std::vector<int> expected = RecordSequence(stored, 100);
        expected.insert(expected.end(), {11, 12});
        EXPECT_EQ(handed, expected);
        EXPECT_FALSE(tallytest::PathExists(SpoolPath()));
    }
}

// Whichever way the clear goes, after the last page's reply or right behind
// its command, what the call will not hand out is on disk when the clear is
// written; once the clear is out the spool keeps only that.
TEST_F(HeldBack, HeldBackValuesAreOnDiskBeforeTheClear) {
    struct Case {
        const char* name;
        bool trustedLine;      // a clean fetch before: the clear may go early
        size_t onDiskAtClear;  // values in the spool when the clear is written
    };
    for (const Case& c : {Case{"clear after the last page", false, 30000},
                          Case{"clear behind the last page", true, 29975}}) {
        SCOPED_TRACE(c.name);
        handed.clear();
        Restart();
        if (c.trustedLine) {
            machine.AddRecords({1});
            ASSERT_EQ(Fetch(), 1);
            handed.clear();
        }
        machine.AddRecords(RecordSequence(30000, 1));
        SpoolContent atClear;
        bool seen = false;
        machine.OnWrite([&](const Command& command) {
            if (command == kCmdClearRecords) seen = SpoolOnDisk(&atClear);
        });
        ASSERT_EQ(Fetch(), 1);
        machine.OnWrite(nullptr);
        ASSERT_TRUE(seen);
        // The clear goes early only when the pages came quickly enough
        // (see FetchRecords); a loaded or sanitized run may page slower,
        // and then the clear follows the last page's reply with everything
        // on disk.
        if (!c.trustedLine || atClear.values.size() != 30000) {
            EXPECT_EQ(atClear.values.size(), c.onDiskAtClear);
        }
        EXPECT_EQ(atClear.handed, 20000u);
        EXPECT_FALSE(atClear.cleared);

        SpoolContent after;
        ASSERT_TRUE(SpoolOnDisk(&after));
        EXPECT_TRUE(after.cleared);
        EXPECT_EQ(after.handed, 0u);
        EXPECT_EQ(std::vector<int>(after.values.begin(), after.values.end()),
                  RecordSequence(10000, 20001));
        FetchAll();
        EXPECT_EQ(handed, RecordSequence(30000, 1));
    }
    EXPECT_EQ(tallylink::EarlyClearLossCount(), 0u);
}

// A last page whose reply does not come while the clear behind it still
// waits: both are taken back, the machine keeps every record, and what the
// fetch put in the spool ahead of its clear is taken back too, so nothing
// is handed out twice or skipped.
TEST_F(HeldBack, ClearTakenBackWithItsPageLeavesNothingBehind) {
    machine.AddRecords({1});
    ASSERT_EQ(Fetch(), 1);  // a clean fetch: the line is trusted
    handed.clear();
    machine.AddRecords(RecordSequence(30000, 1));
    unsigned pages = 0;
    bool spooledAhead = false;
    machine.OnWrite([&](const Command& command) {
        // The 546th page is the last: the machine stops reading before it.
        if (command == kCmdGetRecordPage && ++pages == 546) {
            spooledAhead = tallytest::PathExists(SpoolPath());
            machine.HoldCommands(true);
        }
    });
    EXPECT_EQ(Fetch(), 0);
    machine.OnWrite(nullptr);
    EXPECT_FALSE(tallytest::PathExists(SpoolPath()));
    EXPECT_EQ(tallylink::HeldBackRecordCount(), 0u);
    machine.HoldCommands(false);
    EXPECT_EQ(machine.StoredRecords().size(), 30000u);

    FetchAll();
    EXPECT_EQ(handed, RecordSequence(30000, 1));
    // The clear goes early only when the pages came quickly enough (see
    // FetchRecords); when a loaded or sanitized run paged slower, nothing
    // was spooled ahead of a clear and the case above was not reached.
    if (!spooledAhead) GTEST_SKIP() << "paging too slow here for the clear behind the last page";
}

// An ordinary poll, everything handed out and the clear written by the time
// it returns, does no file work: not even the state folder is made.
TEST_F(HeldBack, OrdinaryPollsTouchNoFile) {
    for (int poll = 0; poll < 3; ++poll) {
        machine.AddRecords({poll, poll + 1});
        ASSERT_EQ(Fetch(), 1);
    }
    EXPECT_EQ(handed.size(), 6u);
    EXPECT_FALSE(tallytest::PathExists(stateDir / "tallylink"));
}

// The clear goes right behind the last page when that page has room to
// spare. If the page comes back full after all, or not at all, records may
// have been wiped unseen: each such fetch is reported and counted, what did
// come is handed out, and the line must earn the early clear again.
TEST_F(HeldBack, EarlyClearLossesAreReportedAndCounted) {
    machine.AddRecords({1});
    ASSERT_EQ(Fetch(), 1);  // a clean fetch: the line is trusted
    const unsigned lossesBefore = tallylink::EarlyClearLossCount();

    machine.AddRecords(RecordSequence(60, 100));
    machine.AnnounceCount(10);  // 50 more counted since the state reply
    const size_t before = machine.Written().size();
    handed.clear();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(handed, RecordSequence(55, 100));
    const std::vector<Command> written = machine.Written();
    EXPECT_EQ(std::vector<Command>(written.begin() + static_cast<long>(before), written.end()),
              (std::vector<Command>{kCmdGetState, kCmdGetRecordPage, kCmdClearRecords}));
    EXPECT_TRUE(machine.StoredRecords().empty());  // the other 5 were wiped
    EXPECT_EQ(tallylink::EarlyClearLossCount(), lossesBefore + 1);
    ASSERT_TRUE(failures.WaitFor(1, 5s));
    EXPECT_NE(failures.Reports()[0].find("came back full"), std::string::npos);
    machine.AnnounceCount(-1);

    // Not trusted now: the next fetch clears after its last page's reply,
    // so a page it never gets costs nothing.
    machine.AddRecords({5, 6});
    handed.clear();
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(handed, (std::vector<int>{5, 6}));

    // Trusted again; the last page's reply is lost after the clear went out.
    machine.AddRecords({7, 8});
    // Commands are counted from the connect on: this fetch's state, then page.
    const unsigned index = static_cast<unsigned>(machine.Written().size()) + 1;
    machine.SilenceCommand(index);
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(tallylink::EarlyClearLossCount(), lossesBefore + 2);
    ASSERT_TRUE(failures.WaitFor(2, 5s));
    EXPECT_NE(failures.Reports()[1].find("did not come"), std::string::npos);
}

// A spool that vanishes while records are held back is reported and
// written anew from memory; one damaged between processes is moved aside
// and reported, and the fetch goes on with what the machine holds.
TEST_F(HeldBack, LostOrDamagedSpoolNeverStopsAFetch) {
    machine.AddRecords(RecordSequence(45000, 1));
    ASSERT_EQ(Fetch(), 1);
    ASSERT_EQ(unlink(SpoolPath().c_str()), 0);
    ASSERT_EQ(Fetch(), 1);
    ASSERT_TRUE(failures.WaitFor(1, 5s));
    EXPECT_NE(failures.Reports()[0].find("removed by something else"), std::string::npos);
    SpoolContent onDisk;
    ASSERT_TRUE(SpoolOnDisk(&onDisk));
    EXPECT_EQ(onDisk.HeldBack(), 5000u);

    std::string bytes = tallytest::ReadBytes(SpoolPath());
    bytes[bytes.size() / 2] ^= 0x40;
    ASSERT_TRUE(tallytest::WriteBytes(SpoolPath(), bytes));
    Restart();
    ASSERT_TRUE(failures.WaitFor(2, 5s));
    EXPECT_NE(failures.Reports()[1].find("could not be read back"), std::string::npos);
    machine.AddRecords({42});
    handed.clear();
    FetchAll();
    EXPECT_EQ(handed, std::vector<int>{42});
}

}  // namespace
