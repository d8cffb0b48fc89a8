// Matches the machine's replies to our commands by order, never by guess.
//
// A reply frame says nothing about which command it answers. The machine
// answers every state and page command exactly once, in order, and the clear
// command not at all. So the channel keeps one rule: a state or page command
// goes out only when no reply is owed any more, and the next frame after it
// is its answer. A command whose caller gave up waiting still owes its
// reply; that reply is skipped when it comes, never taken for the answer to
// a later command. A frame whose shape cannot answer the command (a state
// reply while a page is owed, a page with another number) is not its answer
// either: it is dropped, and the command's own reply is still owed.
//
// A reply that never comes (a command the machine lost) is written off only
// once the line has been quiet for the resync time: no byte and no command
// for that long. The resync time follows the lateness of the machine's
// replies (twice the latest seen, at least kStaleReplyMs, at most
// kMaxResyncMs), so a machine that answers late gets the time it takes.
//
// A write-off is still a guess. So after a write-off, after a frame nobody
// asked for, after a frame of the wrong shape, and on a new connection the
// line is in doubt: only the state is asked, once the line has paused, and
// its reply counts once the line has stayed quiet long enough that a reply
// still owed to an older command would have come meanwhile (ConfirmInStep). A reply of an older
// command taken for that state's answer is followed by the state's own
// reply, which gives it away. Record pages are asked for only on a line
// that is in step.
//
// OnReceive runs on the serial engine's monitor thread; everything else on
// the caller's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "link/frame_protocol.h"

namespace tallylink {

// How long an exchange waits for its reply. The times below are set for this
// timeout; a channel given a shorter one (SetReplyTimeout, for tests) scales
// them all by the same factor, since each measures how late or how fast the
// machine answers, as the timeout does, and a test machine that answers in
// time for the shorter timeout is that much faster. kSettleMs is not scaled:
// it measures the pace of bytes on the wire, which no test changes.
constexpr unsigned kReplyTimeoutMs = 1000;

// The shortest resync time: how long an owed reply is waited for, on a
// quiet line, before it is written off, when the machine has not been seen
// answering late.
constexpr int kStaleReplyMs = 2000;
// The longest: a reply later than this after its command is beyond what the
// link copes with.
constexpr int kMaxResyncMs = 30000;
// How long a line in doubt must stay quiet after a state reply, at least,
// before the reply is trusted. A stalled machine that goes on sends its
// backlog of replies back to back, a few milliseconds apart at most.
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
    enum class Step { kInStep, kUndecided, kOutOfStep };

    // As on a new connection (see Reset), with the reply timeout
    // kReplyTimeoutMs.
    ReplyChannel();

    // The reply timeout the channel's times are scaled to (see
    // kReplyTimeoutMs); 0 restores kReplyTimeoutMs. Kept across Reset.
    void SetReplyTimeout(unsigned ms);
    // A time given for kReplyTimeoutMs, scaled to the channel's reply
    // timeout: Scaled(kReplyTimeoutMs) is the reply timeout itself.
    Clock::duration Scaled(long long ms) const;

    // Monitor thread: one received chunk. A null chunk says the link ended
    // (the monitor thread stopped on its own); waiters return at once.
    int OnReceive(const unsigned char* bytes, unsigned count);

    // Waits until a command may go out: no reply is owed (it came, or was
    // written off), and a state reply under watch (see ConfirmInStep) has
    // been settled. False when the deadline passed first or the link ended.
    bool AwaitClearLine(Clock::time_point deadline);

    // A state or page command is about to be queued: its reply, of this
    // shape, is owed from now on, and any incomplete frame received so far
    // is dropped.
    void Expect(const ReplyShape& shape = ReplyShape());

    // Waits for the reply to the command announced by Expect and copies it to
    // *reply (from its length byte on).
    Outcome WaitReply(Clock::time_point deadline, ReplySlot* reply);

    // The caller stopped waiting. A command that was never written owes
    // nothing; one that was written keeps owing its reply, which will be
    // skipped when it arrives. A reply that came in meanwhile is dropped.
    void GiveUp(bool commandWasWritten);

    // Back to the state of a new connection: nothing owed, nothing kept,
    // and the line in doubt (the machine may still answer commands of an
    // earlier connection).
    void Reset();

    // Whether replies may be out of step with their commands (see above).
    bool Suspect() const;
    // After a reply on a line in doubt: waits, until the deadline at most,
    // for the line to stay quiet as long as an older command's reply could
    // still take. kInStep: it did, the reply answered its command and the
    // line is in step. kOutOfStep: more came, the reply was an older
    // command's. kUndecided: the deadline came first; the reply is not to be
    // used, and the next AwaitClearLine goes on watching.
    Step ConfirmInStep(Clock::time_point deadline);

    // The current resync time (see above).
    Clock::duration ResyncTime() const;

    // Frames skipped because they answered a command given up on, frames
    // that came when no reply was owed, frames of a shape that could not
    // answer the command, and replies written off. For tests and
    // diagnostics.
    unsigned SkippedReplies() const;
    unsigned UnaskedFrames() const;
    unsigned MisshapenFrames() const;
    unsigned WrittenOff() const;

  private:
    void AcceptFrame(const unsigned char* frame, std::size_t size);
    void Doubt(Clock::time_point since);
    Clock::duration ResyncTimeLocked() const;
    // Step of a watch begun by ConfirmInStep; kUndecided while it runs.
    Step WatchStep(Clock::time_point now);

    std::atomic<unsigned> replyTimeoutMs_{kReplyTimeoutMs};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FrameAssembler assembler_;

    bool owed_ = false;     // a written or queued command's reply has not come
    bool waiting_ = false;  // ... and its caller still waits for it
    bool haveReply_ = false;
    bool linkEnded_ = false;
    ReplyShape expected_{};
    Clock::time_point owedSince_{};
    Clock::time_point lastCommand_{};
    bool askedSinceReset_ = false;
    // The command before the one owed (or the connection's start): a frame
    // of the wrong shape answers it or one older.
    Clock::time_point priorCommand_{};
    bool hasPriorCommand_ = false;
    Clock::time_point lastByte_{};
    Clock::time_point settledFor_{};  // the last byte a settle looked at

    // How late the machine's replies come after their command (see above).
    Clock::duration lateness_{};

    // The line in doubt: since when commands may have replies still to come.
    // A doubt of a new connection alone, with no sign of late or lost
    // replies, needs only kSyncQuietMs of quiet.
    bool suspect_ = true;
    bool onlyConnectDoubt_ = true;
    Clock::time_point doubtSince_{};
    // The reply taken on a line in doubt, and its watch.
    Clock::time_point replyAt_{};
    Clock::time_point commandOfReply_{};
    bool watching_ = false;
    bool watchBroken_ = false;
    Clock::time_point watchUntil_{};

    ReplySlot reply_{};
    unsigned skipped_ = 0;
    unsigned unasked_ = 0;
    unsigned misshapen_ = 0;
    unsigned writtenOff_ = 0;
};

}  // namespace tallylink
