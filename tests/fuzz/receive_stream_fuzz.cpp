// The receive path below the device API: arbitrary byte streams cut into
// arbitrary reads, fed to the frame scan and to the reply channel that
// matches replies to commands by order.
//
// - Any stream, any cuts, a reset now and then (a command going out): every
//   accepted frame lies in the stream after the one before it, its length is
//   one a reply can have, and no more than one frame's worth is kept.
// - Junk without markers around one reply, cut anywhere: the reply is
//   accepted exactly once, unless a cut ends right after a frame inside its
//   payload (the one case the scan gives a reply up, see receive_oracle.h).
// - Commands, given-up waits and replies in any order: the channel hands a
//   command its own reply and nothing else, skips replies owed to given-up
//   commands, and counts frames nobody asked for, exactly as the rule
//   "the next frame after a command is its answer" says.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame_protocol.h"
#include "link/reply_channel.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/receive_oracle.h"

namespace {

using namespace tallylink;

std::string AsString(const unsigned char* bytes, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

void CheckFrameShape(const unsigned char* frame, std::size_t size) {
    fuzz::Check(size >= 1 && size == frame[0] + 1u, "a frame whose size is not its L + 1");
    fuzz::Check(frame[0] <= kMaxReplyLength, "a frame longer than any reply");
}

void AnyStream(FuzzedDataProvider& input) {
    FrameAssembler scan;
    fuzz::FrameTrail trail;
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange(0, 15) == 0) {
            scan.Reset();
            trail.Reset();
            continue;
        }
        const std::string chunk =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 1024));
        trail.Received(chunk);
        scan.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(),
                  [&](const unsigned char* frame, std::size_t size) {
                      CheckFrameShape(frame, size);
                      trail.Accepted(AsString(frame, size));
                  });
        fuzz::Check(scan.Pending() < kMaxFrameSize, "more than one frame's worth kept");
    }
}

// Junk that cannot start a frame: no 40 bytes.
std::string Junk(FuzzedDataProvider& input) {
    std::string junk = input.ConsumeRandomLengthString(200);
    for (char& c : junk)
        if (c == '\x40') c = '\x41';
    return junk;
}

void OneReply(FuzzedDataProvider& input) {
    const std::string before = Junk(input);
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, kMaxReplyLength);
    std::string payload = input.ConsumeBytesAsString(length);
    payload.resize(length, '\x29');
    const std::string frame = static_cast<char>(length) + payload;
    const std::string stream = before + fuzz::WholeFrame(frame) + Junk(input);
    const std::size_t opening = before.size(), end = opening + length + 5;

    FrameAssembler scan;
    fuzz::FrameTrail trail;
    std::vector<std::string> accepted;
    bool mayLoseIt = false;
    for (std::size_t done = 0; done < stream.size();) {
        const std::size_t cut =
            std::min(stream.size(), done + input.ConsumeIntegralInRange<std::size_t>(1, 300));
        if (cut > opening && cut < end)
            mayLoseIt = mayLoseIt || fuzz::InnerFrameEndsAt(stream, opening, cut, kMaxReplyLength);
        const std::string chunk = stream.substr(done, cut - done);
        trail.Received(chunk);
        scan.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(),
                  [&](const unsigned char* f, std::size_t size) {
                      CheckFrameShape(f, size);
                      trail.Accepted(AsString(f, size));
                      accepted.push_back(AsString(f, size));
                  });
        done = cut;
    }
    if (!mayLoseIt) {
        fuzz::Check(accepted.size() == 1 && accepted[0] == frame,
                    std::to_string(accepted.size()) +
                        " frames accepted from a stream of one: " + fuzz::Printable(stream));
    }
}

// The channel beside a model of its rule, fed the same bytes.
void ReplyMatching(FuzzedDataProvider& input) {
    using Clock = ReplyChannel::Clock;
    ReplyChannel channel;
    FrameAssembler scan;  // the model's view of the frames
    bool owed = false, waiting = false, have = false;
    std::string reply;
    unsigned skipped = 0, unasked = 0;
    Clock::time_point owedSince{};
    // A frame nobody asked for puts the line in doubt, and on such a line a
    // command waits until the line has paused for kSyncQuietMs.
    Clock::time_point lastBytes{};
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
            case 0: {  // a command, once the line is clear
                const bool clear = channel.AwaitClearLine(Clock::now());
                const bool writtenOff =
                    owed && Clock::now() - owedSince >= std::chrono::milliseconds(kStaleReplyMs);
                const bool mayWaitForAPause =
                    unasked > 0 &&
                    Clock::now() - lastBytes < std::chrono::milliseconds(kSyncQuietMs);
                fuzz::Check(clear == !owed || (clear && writtenOff) || (!clear && mayWaitForAPause),
                            "a command went out while a reply was owed, or was held back "
                            "although none was");
                if (!clear) break;
                channel.Expect();
                scan.Reset();
                owed = waiting = true;
                have = false;
                owedSince = Clock::now();
                break;
            }
            case 1: {  // a wait that ends now
                ReplySlot slot;
                const ReplyChannel::Outcome outcome = channel.WaitReply(Clock::now(), &slot);
                fuzz::Check((outcome == ReplyChannel::Outcome::kReply) == have,
                            have ? "a reply that came was not handed over"
                                 : "a reply handed over that the rule does not give");
                if (have) {
                    fuzz::Check(AsString(slot.data(), reply.size()) == reply,
                                "the reply handed over is not the frame that answered");
                    have = waiting = false;
                }
                break;
            }
            case 2:  // the caller gives up on a written command
                channel.GiveUp(true);
                waiting = have = false;
                break;
            default: {  // bytes arrive: noise, or a reply with noise around it
                std::string chunk = input.ConsumeRandomLengthString(160);
                if (input.ConsumeBool()) {
                    const std::size_t length =
                        input.ConsumeIntegralInRange<std::size_t>(0, kMaxReplyLength);
                    std::string payload = input.ConsumeBytesAsString(length);
                    payload.resize(length, '\0');
                    chunk = fuzz::WholeFrame(static_cast<char>(length) + payload);
                }
                channel.OnReceive(reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<unsigned>(chunk.size()));
                if (!chunk.empty()) lastBytes = Clock::now();
                scan.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(),
                          [&](const unsigned char* f, std::size_t size) {
                              if (!owed) {
                                  ++unasked;
                                  return;
                              }
                              owed = false;
                              if (waiting) {
                                  reply = AsString(f, size);
                                  have = true;
                              } else {
                                  ++skipped;
                              }
                          });
                break;
            }
        }
        fuzz::Check(channel.SkippedReplies() == skipped, "skipped replies miscounted");
        fuzz::Check(channel.UnaskedFrames() == unasked, "unasked frames miscounted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            AnyStream(input);
            break;
        case 1:
            OneReply(input);
            break;
        default:
            ReplyMatching(input);
            break;
    }
    return 0;
}
