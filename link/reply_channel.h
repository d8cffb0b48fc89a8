// Matches the machine's replies to our commands by order.
//
// A reply frame says nothing about which command it answers. The machine
// answers every state and page command exactly once, in order, and the clear
// command not at all. So the channel keeps one rule: a state or page command
// goes out only when no reply is owed any more, and the next frame after it
// is its answer. A command whose caller gave up waiting still owes its reply;
// that reply is skipped when it comes, never taken for the answer to a later
// command. A reply that never comes (a command the machine lost) is written
// off once kStaleReplyMs have passed since its command and the line has been
// quiet for kQuietLineMs, so one lost reply does not put the link out of step
// for good.
//
// A write-off is a guess: a machine that was only stalled answers every
// command it had taken once it goes on, and then more replies come than are
// owed. So after a write-off, after a frame nobody asked for, and on a new
// connection the line is suspect: a state reply counts only when the line
// stays quiet for kSyncQuietMs after it (any further frame was owed to an
// older command, and the state is asked again). Record pages are asked for
// only on a line that is in step.
//
// OnReceive runs on the serial engine's monitor thread; everything else on
// the caller's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "link/frame_protocol.h"

namespace tallylink {

// How long a command's reply is waited for before it is written off. The
// machine may answer well after the caller's 1000 ms wait; a reply later
// than this after its command would be taken for junk if it arrived on an
// idle line, and could only be mistaken for an answer if it arrived after
// the next command went out.
constexpr int kStaleReplyMs = 2000;
// The line must have been silent this long before an owed reply is written
// off, so a reply that is arriving right then is not cut in two.
constexpr int kQuietLineMs = 50;
// How long a suspect line must stay quiet after a state reply before the
// reply is trusted. A stalled machine that goes on sends its backlog of
// replies back to back, a few milliseconds apart at most.
constexpr int kSyncQuietMs = 100;
// How long the line must pause with an incomplete frame kept before a whole
// frame inside it is taken for the reply (see FrameAssembler). A reply on
// its way arrives without pauses: at 115200 baud a byte every 87 us, and a
// USB port hands over a packet every millisecond.
constexpr int kSettleMs = 20;

class ReplyChannel {
  public:
    using Clock = std::chrono::steady_clock;

    enum class Outcome { kReply, kTimeout, kLinkEnded };

    // Monitor thread: one received chunk. A null chunk says the link ended
    // (the monitor thread stopped on its own); waiters return at once.
    int OnReceive(const unsigned char* bytes, unsigned count);

    // Waits until no reply is owed (it came, or was written off). False when
    // the deadline passed first or the link ended.
    bool AwaitClearLine(Clock::time_point deadline);

    // A state or page command is about to be queued: its reply is owed from
    // now on, and any incomplete frame received so far is dropped.
    void Expect();

    // Waits for the reply to the command announced by Expect and copies it to
    // *reply (from its length byte on).
    Outcome WaitReply(Clock::time_point deadline, ReplySlot* reply);

    // The caller stopped waiting. A command that was never written owes
    // nothing; one that was written keeps owing its reply, which will be
    // skipped when it arrives. A reply that came in meanwhile is dropped.
    void GiveUp(bool commandWasWritten);

    // Back to the state of a new connection: nothing owed, nothing kept,
    // and the line suspect (the machine may still answer commands of an
    // earlier connection).
    void Reset();

    // Whether replies may be out of step with their commands (see above).
    bool Suspect() const;
    // Waits quietMs after a reply on a suspect line; true (and the line in
    // step again) when no byte came meanwhile.
    bool ConfirmInStep(int quietMs);

    // Frames skipped because they answered a command given up on, and
    // frames that came when no reply was owed. For tests and diagnostics.
    unsigned SkippedReplies() const;
    unsigned UnaskedFrames() const;

  private:
    void AcceptFrame(const unsigned char* frame, std::size_t size);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FrameAssembler assembler_;

    bool owed_ = false;     // a written or queued command's reply has not come
    bool waiting_ = false;  // ... and its caller still waits for it
    bool haveReply_ = false;
    bool linkEnded_ = false;
    bool suspect_ = true;
    Clock::time_point owedSince_{};
    Clock::time_point lastByte_{};
    Clock::time_point settledFor_{};  // the last byte a settle looked at
    ReplySlot reply_{};
    unsigned skipped_ = 0;
    unsigned unasked_ = 0;
};

}  // namespace tallylink
