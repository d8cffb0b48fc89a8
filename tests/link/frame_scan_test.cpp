// The frame assembler, the reply channel and the decoding of state and page replies.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "link/frame_protocol.h"
#include "link/reply_channel.h"
#include "tests/link/fake_machine.h"
#include "tests/link/short_reply_timeout.h"

namespace {

using tallytest::Bytes;
using tallytest::Frame;
using tallytest::PageFrame;
using tallytest::StateFrame;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Counting(std::size_t n, unsigned char first = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(first + i);
    return out;
}

// A frame from its length byte on, as the scan hands it over.
Bytes Accepted(const Bytes& frame) { return Bytes(frame.begin() + 3, frame.end() - 1); }

struct ScanCase {
    std::string name;
    std::vector<Bytes> chunks;    // fed one after the other
    std::vector<Bytes> accepted;  // frames expected, from the length byte on
};

std::vector<ScanCase> ScanCases() {
    const Bytes state = StateFrame(300, 3);  // L = 10, 15 bytes
    const Bytes page = PageFrame(1, {7, 8, 9});
    const Bytes zero = {0x40, 0x40, 0x28, 0x00, 0x29};
    Bytes badClose = Frame({1, 2, 3});
    badClose.back() = 0x28;
    const Bytes markersInside = Frame({0x40, 0x40, 0x28, 0x01, 0x29, 0x40, 0x40, 0x28, 0x00, 0x29});
    const Bytes full = Frame(Counting(114));
    const Bytes tooLong = Frame(Counting(115));
    const Bytes runaway = {0x40, 0x40, 0x28, 0xC8, 1, 2, 3};  // announces 200 bytes
    Bytes stateHead(state.begin(), state.begin() + 7);
    Bytes stateTail(state.begin() + 7, state.end());
    return {
        {"exact state frame", {state}, {Accepted(state)}},
        {"junk before",
         {Cat({{0x01, 0x40, 0x40, 0x29, 0x40, 0x28, 0xFF}, state})},
         {Accepted(state)}},
        {"overlapping opening", {Cat({{0x40}, zero})}, {Bytes{0x00}}},
        {"two frames in one chunk", {Cat({state, page})}, {Accepted(state), Accepted(page)}},
        {"wrong closing byte does not hide the next frame",
         {Cat({page, badClose, state})},
         {Accepted(page), Accepted(state)}},
        {"runaway length does not hide the next frame", {Cat({runaway, state})}, {Accepted(state)}},
        {"longest reply", {full}, {Accepted(full)}},
        {"longer than any reply", {tooLong}, {}},
        {"frame split over two reads", {stateHead, stateTail}, {Accepted(state)}},
        {"frame a byte at a time",
         [&] {
             std::vector<Bytes> bytes;
             for (unsigned char b : page) bytes.push_back({b});
             return bytes;
         }(),
         {Accepted(page)}},
        {"opening split over reads",
         {Bytes{0x11, 0x40}, Bytes{0x40, 0x28}, Bytes(state.begin() + 3, state.end())},
         {Accepted(state)}},
        {"length past what came", {Bytes{0x40, 0x40, 0x28, 0x0A, 1, 2, 3, 4, 5}}, {}},
        {"zero-length payload", {zero}, {Bytes{0x00}}},
        {"opening without length byte", {Cat({Counting(20, 0x50), {0x40, 0x40, 0x28}})}, {}},
        {"one byte", {Bytes{0x40}}, {}},
        {"markers inside a payload", {markersInside}, {Accepted(markersInside)}},
        {"search resumes after a payload",
         {Cat({markersInside, zero})},
         {Accepted(markersInside), Bytes{0x00}}},
        {"long junk then a frame", {Cat({Counting(3000, 0x41), state})}, {Accepted(state)}},
    };
}

TEST(FrameAssembler, CasesFromTable) {
    for (const ScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        tallylink::FrameAssembler assembler;
        std::vector<Bytes> got;
        std::size_t counted = 0;
        for (const Bytes& chunk : c.chunks) {
            counted += assembler.Feed(chunk.data(), chunk.size(),
                                      [&](const unsigned char* frame, std::size_t size) {
                                          got.emplace_back(frame, frame + size);
                                      });
        }
        EXPECT_EQ(got, c.accepted);
        EXPECT_EQ(counted, c.accepted.size());
        EXPECT_LT(assembler.Pending(), tallylink::kMaxFrameSize);
    }
}

// A false opening whose length runs past the real reply behind it: once the
// line pauses, the reply is found inside it. Until then a frame whose length
// is still to come is waited for, so a real frame is never cut short by one
// that happens to lie in its payload.
TEST(FrameAssembler, AQuietLineFreesTheReplyInsideAFalseOpening) {
    const Bytes state = StateFrame(300, 3);
    struct Case {
        const char* name;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"reply behind a false opening", Cat({{0x40, 0x40, 0x28, 0x30}, state})},
        {"two false openings", Cat({{0x40, 0x40, 0x28, 0x60, 0x40, 0x40, 0x28, 0x30}, state})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tallylink::FrameAssembler assembler;
        std::vector<Bytes> got;
        auto take = [&](const unsigned char* frame, std::size_t size) {
            got.emplace_back(frame, frame + size);
        };
        assembler.Feed(c.stream.data(), c.stream.size(), take);
        EXPECT_TRUE(got.empty());
        assembler.SettleQuietLine(take);
        EXPECT_EQ(got, std::vector<Bytes>{Accepted(state)});
    }
}

// A page whose values hold a whole frame (40 40 28 02 AA BB 29), arriving
// in two reads cut right after it: without a pause the page is taken whole,
// never the frame in its values.
TEST(FrameAssembler, AFrameInAPayloadIsNotTakenWhileTheReplyArrives) {
    const Bytes page = PageFrame(1, {0x4040, 0x2802, 0xAABB, 0x2900, 1, 2, 3, 4});
    tallylink::FrameAssembler assembler;
    std::vector<Bytes> got;
    auto take = [&](const unsigned char* frame, std::size_t size) {
        got.emplace_back(frame, frame + size);
    };
    assembler.Feed(page.data(), 15, take);
    assembler.Feed(page.data() + 15, page.size() - 15, take);
    EXPECT_EQ(got, std::vector<Bytes>{Accepted(page)});
}

// The next command drops an incomplete frame: its tail is junk afterwards.
TEST(FrameAssembler, ResetDropsTheIncompleteFrame) {
    const Bytes state = StateFrame(300, 3);
    tallylink::FrameAssembler assembler;
    unsigned accepted = 0;
    auto count = [&](const unsigned char*, std::size_t) { ++accepted; };
    assembler.Feed(state.data(), 8, count);
    EXPECT_EQ(assembler.Pending(), 8u);
    assembler.Reset();
    assembler.Feed(state.data() + 8, state.size() - 8, count);
    EXPECT_EQ(accepted, 0u);
}

using tallylink::ReplyChannel;
using Clock = ReplyChannel::Clock;

void Receive(ReplyChannel& channel, const Bytes& bytes) {
    channel.OnReceive(bytes.data(), static_cast<unsigned>(bytes.size()));
}

TEST(ReplyChannel, TheReplyAfterTheCommandIsItsAnswer) {
    ReplyChannel channel;
    Receive(channel, StateFrame(1, 1));  // nobody asked: dropped
    channel.Expect();
    const Bytes state = StateFrame(300, 3);
    Receive(channel, Bytes(state.begin(), state.begin() + 5));
    Receive(channel, Bytes(state.begin() + 5, state.end()));
    tallylink::ReplySlot slot{};
    ASSERT_EQ(channel.WaitReply(Clock::now() + std::chrono::seconds(1), &slot),
              ReplyChannel::Outcome::kReply);
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 11), Accepted(state));
    EXPECT_EQ(channel.UnaskedFrames(), 1u);
}

// A reply to a command given up on is skipped, however late it comes, and
// the next command goes out only once it is in.
TEST(ReplyChannel, LateReplyIsSkippedNotTakenForTheNextAnswer) {
    ReplyChannel channel;
    channel.Expect();
    tallylink::ReplySlot slot{};
    EXPECT_EQ(channel.WaitReply(Clock::now() + std::chrono::milliseconds(20), &slot),
              ReplyChannel::Outcome::kTimeout);
    channel.GiveUp(true);
    EXPECT_FALSE(channel.AwaitClearLine(Clock::now() + std::chrono::milliseconds(20)));
    Receive(channel, StateFrame(300, 3));  // the late answer
    EXPECT_EQ(channel.SkippedReplies(), 1u);
    ASSERT_TRUE(channel.AwaitClearLine(Clock::now()));
    channel.Expect();
    const Bytes page = PageFrame(1, {5});
    Receive(channel, page);
    ASSERT_EQ(channel.WaitReply(Clock::now(), &slot), ReplyChannel::Outcome::kReply);
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + page.size() - 4), Accepted(page));
}

// A command never written owes nothing; one the machine never answered is
// written off after a while on a quiet line.
TEST(ReplyChannel, LostRepliesDoNotLeaveTheLineOutOfStep) {
    ReplyChannel channel;
    channel.Expect();
    channel.GiveUp(false);
    EXPECT_TRUE(channel.AwaitClearLine(Clock::now()));

    // At the short reply timeout the write-off takes a fraction of the
    // real resync time.
    channel.SetReplyTimeout(tallytest::kShortReplyTimeoutMs);
    channel.Expect();
    channel.GiveUp(true);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(channel.AwaitClearLine(start + std::chrono::seconds(5)));
    EXPECT_GE(Clock::now() - start,
              channel.Scaled(tallylink::kStaleReplyMs) - std::chrono::milliseconds(50));
}

// Noise that opens a frame right before the reply: the waiting caller gets
// the reply once the line has paused, well within its wait.
TEST(ReplyChannel, ReplyBehindAFalseOpeningComesAfterAPause) {
    ReplyChannel channel;
    channel.Expect();
    const Bytes state = StateFrame(300, 3);
    Receive(channel, Cat({{0x40, 0x40, 0x28, 0x30}, state}));
    tallylink::ReplySlot slot{};
    ASSERT_EQ(channel.WaitReply(Clock::now() + std::chrono::seconds(1), &slot),
              ReplyChannel::Outcome::kReply);
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 11), Accepted(state));
}

TEST(ReplyChannel, EndOfLinkWakesTheWaiter) {
    ReplyChannel channel;
    channel.Expect();
    std::thread ender([&] {
        // Most likely while the test waits already: the wake-up is the point.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        channel.OnReceive(nullptr, 0);
    });
    tallylink::ReplySlot slot{};
    EXPECT_EQ(channel.WaitReply(Clock::now() + std::chrono::seconds(10), &slot),
              ReplyChannel::Outcome::kLinkEnded);
    ender.join();
    EXPECT_FALSE(channel.AwaitClearLine(Clock::now() + std::chrono::seconds(10)));
    channel.Reset();
    EXPECT_TRUE(channel.AwaitClearLine(Clock::now()));
}

tallylink::ReplySlot SlotOf(const Bytes& frame) {
    tallylink::ReplySlot slot{};
    std::copy(frame.begin() + 3, frame.end() - 1, slot.begin());
    return slot;
}

TEST(Commands, BytesOnTheWire) {
    EXPECT_EQ(tallylink::kCmdGetState, (tallylink::Command{0xAA, 0xCA, 0xCA, 0x94}));
    EXPECT_EQ(tallylink::kCmdGetRecordPage, (tallylink::Command{0xAA, 0xC8, 0xC8, 0x90}));
    EXPECT_EQ(tallylink::kCmdClearRecords, (tallylink::Command{0xAA, 0xCB, 0xCB, 0x96}));
}

TEST(DecodeState, CardSumAndRecordCount) {
    const auto state =
        tallylink::DecodeState(SlotOf(Frame({9, 9, 9, 9, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x03})));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->cardSum, 300u);
    EXPECT_EQ(state->recordCount, 3u);

    const auto full = tallylink::DecodeState(SlotOf(StateFrame(0xFFFFFFFFu, 0xFFFF)));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->cardSum, 0xFFFFFFFFu);
    EXPECT_EQ(full->recordCount, 0xFFFFu);
}

// A reply too short to hold the counters is refused, even when an earlier
// longer frame left plausible bytes behind it in the slot.
TEST(DecodeState, ShortReplyRefused) {
    tallylink::ReplySlot slot = SlotOf(StateFrame(300, 3));
    slot[0] = 9;
    EXPECT_FALSE(tallylink::DecodeState(slot));
    slot[0] = 0;
    EXPECT_FALSE(tallylink::DecodeState(slot));
}

struct PageCase {
    std::string name;
    unsigned length;  // L of the page
    unsigned values;  // values it contributes
};

TEST(DecodeRecordPage, ValueCountFollowsLength) {
    const std::vector<PageCase> cases = {
        {"full page", 114, 55}, {"header only", 4, 0}, {"shorter than header", 3, 0},
        {"empty", 0, 0},        {"odd length", 7, 1},  {"longest frame", 255, 125},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Payload: four header bytes, then value k as the pair (k, k ^ 0x5A).
        Bytes payload = Counting(c.length < 4 ? c.length : 4, 0xF0);
        for (unsigned i = 4; i < c.length; ++i) {
            const unsigned k = (i - 4) / 2;
            payload.push_back(static_cast<unsigned char>((i - 4) % 2 == 0 ? k : k ^ 0x5A));
        }
        const tallylink::ReplySlot slot = SlotOf(Frame(payload));
        EXPECT_EQ(tallylink::RecordPageValueCount(slot), c.values);

        std::vector<int> store(200, -1);
        EXPECT_EQ(tallylink::DecodeRecordPage(slot, store.data(), store.size(), 10), c.values);
        for (unsigned k = 0; k < c.values; ++k) {
            EXPECT_EQ(store[10 + k], static_cast<int>(k * 256 + (k ^ 0x5A))) << "value " << k;
        }
        EXPECT_EQ(store[9], -1);
        EXPECT_EQ(store[10 + c.values], -1);
    }
}

TEST(DecodeRecordPage, BigEndianAndClippedAtStoreEnd) {
    const tallylink::ReplySlot slot = SlotOf(PageFrame(0, {0x0102, 0xFFFF, 65000, 4}));
    std::vector<int> store(6, -1);
    // Only two positions are left behind base 4.
    EXPECT_EQ(tallylink::DecodeRecordPage(slot, store.data(), 6, 4), 2u);
    EXPECT_EQ(store, (std::vector<int>{-1, -1, -1, -1, 0x0102, 0xFFFF}));
    EXPECT_EQ(tallylink::DecodeRecordPage(slot, store.data(), 6, 6), 0u);
}

}  // namespace
