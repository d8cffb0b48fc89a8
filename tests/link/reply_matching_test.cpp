// Replies matched to their commands, never guessed: the shape a reply must
// have, the resync time that follows the machine's lateness, and the watch
// that gives away an older command's reply taken on a line in doubt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/frame_protocol.h"
#include "link/reply_channel.h"
#include "link/tallylink.h"
#include "tests/link/fake_machine.h"
#include "tests/link/short_reply_timeout.h"

namespace {

using namespace std::chrono_literals;
using tallylink::ReplyChannel;
using tallylink::ReplyShape;
using tallytest::Bytes;
using tallytest::Frame;
using tallytest::PageFrame;
using tallytest::StateFrame;
using Clock = ReplyChannel::Clock;
using Kind = ReplyShape::Kind;

bool Fits(const Bytes& frame, Kind kind, std::uint32_t page = 0) {
    // From the length byte to the last payload byte, as the channel sees it.
    const Bytes inner(frame.begin() + 3, frame.end() - 1);
    return tallylink::FitsShape(inner.data(), inner.size(), ReplyShape{kind, page});
}

TEST(ReplyShape, OnlyAFrameOfTheRightShapeCanAnswer) {
    struct Case {
        const char* title;
        Bytes frame;
        Kind kind;
        std::uint32_t page;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"state reply for the state", StateFrame(300, 3), Kind::kState, 0, true},
        {"page for the state", PageFrame(1, {1, 2, 3, 4}), Kind::kState, 0, false},
        {"short state", Frame({0, 0, 0, 1, 0, 0, 1, 44, 0}), Kind::kState, 0, false},
        {"long state", Frame({0, 0, 0, 1, 0, 0, 1, 44, 0, 3, 0}), Kind::kState, 0, false},
        {"page with its number", PageFrame(2, {7, 8}), Kind::kPage, 2, true},
        {"page with another number", PageFrame(1, {7, 8}), Kind::kPage, 2, false},
        {"empty page past the end", PageFrame(3, {}), Kind::kPage, 3, true},
        {"full page", PageFrame(1, std::vector<int>(55, 9)), Kind::kPage, 1, true},
        {"more than a page holds", PageFrame(1, std::vector<int>(56, 9)), Kind::kPage, 1, false},
        {"too short for a page number", Frame({0, 0, 1}), Kind::kPage, 1, false},
        // The simulator's state reply (status 00 00 00 01) is shaped like a
        // first page of three values; the line's step, not the shape, keeps
        // the two apart.
        {"state reply for the first page", Frame({0, 0, 0, 1, 0, 0, 1, 44, 0, 3}), Kind::kPage, 1,
         true},
        {"anything when nothing is expected", Frame({1}), Kind::kAny, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fits(c.frame, c.kind, c.page), c.fits) << c.title;
    }
}

void Receive(ReplyChannel& channel, const Bytes& bytes) {
    channel.OnReceive(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// A channel whose times are scaled to the short reply timeout: these tests
// stand in for a machine that answers at once, so a write-off comes after
// a fraction of a second.
struct ShortChannel : ReplyChannel {
    ShortChannel() { SetReplyTimeout(tallytest::kShortReplyTimeoutMs); }
};

// The library's own times are the ones written down, and a test's shorter
// timeout scales them all by the same factor, until 0 restores them.
TEST(ReplyMatching, TimesScaleWithTheReplyTimeout) {
    ReplyChannel channel;
    struct Case {
        unsigned timeoutMs;
        std::chrono::milliseconds reply, resync;
    };
    const std::vector<Case> cases = {
        {tallylink::kReplyTimeoutMs, 1000ms, std::chrono::milliseconds(tallylink::kStaleReplyMs)},
        {250, 250ms, std::chrono::milliseconds(tallylink::kStaleReplyMs / 4)},
        {100, 100ms, std::chrono::milliseconds(tallylink::kStaleReplyMs / 10)},
        {0, 1000ms, std::chrono::milliseconds(tallylink::kStaleReplyMs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        channel.SetReplyTimeout(c.timeoutMs);
        EXPECT_EQ(channel.Scaled(tallylink::kReplyTimeoutMs), c.reply);
        EXPECT_EQ(channel.ResyncTime(), c.resync);
    }
    EXPECT_EQ(ReplyChannel().Scaled(tallylink::kReplyTimeoutMs), 1000ms);
}

// A page of the wrong number while page 2 is owed is an older command's
// reply: dropped, the line in doubt, and page 2's own reply still owed.
TEST(ReplyMatching, AFrameOfTheWrongShapeIsNoAnswer) {
    ShortChannel channel;
    channel.Expect(ReplyShape{Kind::kPage, 2});
    Receive(channel, PageFrame(1, {5, 6}));
    tallylink::ReplySlot slot{};
    EXPECT_EQ(channel.WaitReply(Clock::now() + 50ms, &slot), ReplyChannel::Outcome::kTimeout);
    EXPECT_EQ(channel.MisshapenFrames(), 1u);
    EXPECT_TRUE(channel.Suspect());
    channel.GiveUp(true);
    EXPECT_FALSE(channel.AwaitClearLine(Clock::now() + 50ms));
    Receive(channel, PageFrame(2, {7}));
    EXPECT_EQ(channel.SkippedReplies(), 1u);
    // On a line in doubt the next command waits for the line to pause.
    EXPECT_FALSE(channel.AwaitClearLine(Clock::now()));
    EXPECT_TRUE(channel.AwaitClearLine(Clock::now() + 1s));
}

// A reply that comes after its caller gave up tells how late the machine
// is; the resync time follows it, twice over, within its bounds.
TEST(ReplyMatching, TheResyncTimeFollowsTheMachinesLateness) {
    ShortChannel channel;
    const Clock::duration stale = channel.Scaled(tallylink::kStaleReplyMs);
    const Clock::duration quiet = channel.Scaled(tallylink::kSyncQuietMs);
    EXPECT_EQ(channel.ResyncTime(), stale);
    // A reply one and a half reply timeouts late. The channel measures the
    // lateness from Expect to the reply, which lies between these bounds.
    const auto beforeExpect = Clock::now();
    channel.Expect(ReplyShape{Kind::kState, 0});
    const auto afterExpect = Clock::now();
    channel.GiveUp(true);
    std::this_thread::sleep_for(channel.Scaled(3 * tallylink::kReplyTimeoutMs / 2));
    const auto beforeReply = Clock::now();
    Receive(channel, StateFrame(1, 1));
    const auto afterReply = Clock::now();
    EXPECT_GT(2 * (beforeReply - afterExpect) + quiet, stale);
    EXPECT_GE(channel.ResyncTime(), 2 * (beforeReply - afterExpect) + quiet);
    EXPECT_LE(channel.ResyncTime(), 2 * (afterReply - beforeExpect) + quiet);

    // A reply later than the resync time comes when nothing is owed any
    // more: the lateness it shows raises the resync time at once.
    const Clock::duration resync = channel.ResyncTime();
    channel.Expect(ReplyShape{Kind::kState, 0});
    channel.GiveUp(true);
    const auto start = Clock::now();
    ASSERT_TRUE(channel.AwaitClearLine(start + 10s));  // written off
    EXPECT_GE(Clock::now() - start, resync - 50ms);
    EXPECT_EQ(channel.WrittenOff(), 1u);
    Receive(channel, StateFrame(1, 1));
    EXPECT_EQ(channel.UnaskedFrames(), 1u);
    EXPECT_GE(channel.ResyncTime(), 2 * resync + quiet);
}

// After a write-off the line is in doubt: a state reply that comes is
// watched, and a further frame gives it away as an older command's.
TEST(ReplyMatching, AReplyTakenOnALineInDoubtIsWatched) {
    for (bool moreComes : {false, true}) {
        SCOPED_TRACE(moreComes ? "another frame follows" : "the line stays quiet");
        ShortChannel channel;
        channel.Expect(ReplyShape{Kind::kState, 0});
        channel.GiveUp(true);
        ASSERT_TRUE(channel.AwaitClearLine(Clock::now() + 5s));  // written off
        ASSERT_TRUE(channel.Suspect());

        channel.Expect(ReplyShape{Kind::kState, 0});
        Receive(channel, StateFrame(300, 3));
        tallylink::ReplySlot slot{};
        ASSERT_EQ(channel.WaitReply(Clock::now() + 1s, &slot), ReplyChannel::Outcome::kReply);
        // Not settled while an older reply could still be on its way.
        EXPECT_EQ(channel.ConfirmInStep(Clock::now() + 100ms), ReplyChannel::Step::kUndecided);
        if (moreComes) Receive(channel, StateFrame(300, 4));
        const ReplyChannel::Step step = channel.ConfirmInStep(Clock::now() + 5s);
        EXPECT_EQ(step, moreComes ? ReplyChannel::Step::kOutOfStep : ReplyChannel::Step::kInStep);
        EXPECT_EQ(channel.Suspect(), moreComes);
    }
}

int FindCom7(char* name) {
    std::strcpy(name, "COM7");
    return 1;
}

// The library connected to the machine, which holds 1 to 60 (two pages);
// the records are returned.
std::vector<int> ConnectedWithSixtyRecords(tallytest::FakeMachine& machine) {
    tallylink::SetPortBackendForTesting(&machine, &FindCom7);
    std::vector<int> records;
    for (int v = 1; v <= 60; ++v) records.push_back(v);
    machine.AddRecords(records);
    EXPECT_EQ(ConnectDov_Oz_Er(), 1);
    return records;
}

// The machine answers page 2 with page 1 over again: taken as page 2, its
// values would come out twice. It is no answer to page 2, so the fetch
// fails without a clear, and a later one hands every record out once.
TEST(ReplyMatching, APageOfAnotherNumberIsNotTakenSoNothingComesTwice) {
    const tallytest::ShortReplyTimeout shortTimeout;
    tallytest::FakeMachine machine;
    const std::vector<int> records = ConnectedWithSixtyRecords(machine);
    // Commands in order: 0 state, 1 page 1, 2 page 2.
    machine.ReplaceAnswer(2,
                          {PageFrame(1, std::vector<int>(records.begin(), records.begin() + 55))});

    std::vector<int> values(20000, -1);
    unsigned count = 12345;
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    EXPECT_EQ(count, 12345u);
    const std::vector<tallylink::Command> written = machine.Written();
    EXPECT_EQ(std::count(written.begin(), written.end(), tallylink::kCmdClearRecords), 0);

    std::vector<int> handed;
    for (int poll = 0; poll < 10 && handed.size() < records.size(); ++poll) {
        if (GetDov_Oz_Er_Record(&count, values.data()) == 1) {
            handed.insert(handed.end(), values.begin(), values.begin() + count);
        }
    }
    EXPECT_EQ(handed, records);
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

// The four bytes before a page's values are not documented: a machine that
// does not number its pages there (zeros on every page) is still read, each
// record once, also on the fetches after the first.
TEST(ReplyMatching, AMachineThatDoesNotNumberItsPagesIsStillRead) {
    const tallytest::ShortReplyTimeout shortTimeout;
    tallytest::FakeMachine machine;
    const std::vector<int> records = ConnectedWithSixtyRecords(machine);
    // Commands in order: 0 state, 1 page 1, 2 page 2, 3 clear, 4 state, 5 page.
    machine.ReplaceAnswer(1,
                          {PageFrame(0, std::vector<int>(records.begin(), records.begin() + 55))});
    machine.ReplaceAnswer(2, {PageFrame(0, std::vector<int>(records.begin() + 55, records.end()))});
    machine.ReplaceAnswer(5, {PageFrame(0, {61, 62})});

    std::vector<int> values(20000, -1);
    unsigned count = 0;
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + count), records);
    machine.WaitUntilIdle();
    machine.AddRecords({61, 62});
    ASSERT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 1);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + count), (std::vector<int>{61, 62}));
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

}  // namespace
