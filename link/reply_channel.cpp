#include "link/reply_channel.h"

#include <algorithm>

namespace tallylink {

namespace {

using Clock = ReplyChannel::Clock;
using std::chrono::milliseconds;

}  // namespace

ReplyChannel::ReplyChannel() { Reset(); }

void ReplyChannel::SetReplyTimeout(unsigned ms) {
    replyTimeoutMs_.store(ms == 0 ? kReplyTimeoutMs : ms);
    // Waiters recompute their wake-up times from the new scale.
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

Clock::duration ReplyChannel::Scaled(long long ms) const {
    return milliseconds(ms * replyTimeoutMs_.load() / kReplyTimeoutMs);
}

int ReplyChannel::OnReceive(const unsigned char* bytes, unsigned count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes == nullptr) {
        linkEnded_ = true;
        changed_.notify_all();
        return 0;
    }
    if (count == 0) return 0;
    lastByte_ = Clock::now();
    // Any byte after a reply under watch, not only a whole frame: a reply
    // on its way counts too.
    if (watching_) watchBroken_ = true;
    changed_.notify_all();
    assembler_.Feed(bytes, count, [this](const unsigned char* frame, std::size_t size) {
        AcceptFrame(frame, size);
    });
    return 0;
}

// Called with the lock held.
void ReplyChannel::Doubt(Clock::time_point since) {
    if (!suspect_ || onlyConnectDoubt_) {
        doubtSince_ = since;
    } else {
        doubtSince_ = std::min(doubtSince_, since);
    }
    suspect_ = true;
    onlyConnectDoubt_ = false;
    watching_ = false;
}

// Called with the lock held.
void ReplyChannel::AcceptFrame(const unsigned char* frame, std::size_t size) {
    const Clock::time_point now = Clock::now();
    changed_.notify_all();
    if (!owed_) {
        // Nothing was asked: noise that happened to look like a frame, or a
        // reply that came after it had been written off, which makes the
        // machine at least this late.
        ++unasked_;
        if (watching_) watchBroken_ = true;
        if (askedSinceReset_) {
            lateness_ = std::max(lateness_, now - lastCommand_);
            Doubt(lastCommand_);
        } else {
            Doubt(now);
        }
        return;
    }
    if (!FitsShape(frame, size, expected_)) {
        // It cannot answer the command owed: an older command's reply,
        // which means the line is out of step. The owed reply is still to
        // come.
        ++misshapen_;
        if (hasPriorCommand_) lateness_ = std::max(lateness_, now - priorCommand_);
        Doubt(priorCommand_);
        return;
    }
    owed_ = false;
    // On a line in step this is the machine's lateness now; on a line in
    // doubt it may be an older command's reply, so it only ever raises it.
    const Clock::duration late = now - owedSince_;
    lateness_ = suspect_ ? std::max(lateness_, late) : late;
    if (waiting_) {
        std::copy(frame, frame + std::min(size, reply_.size()), reply_.begin());
        haveReply_ = true;
        replyAt_ = lastByte_;
        commandOfReply_ = owedSince_;
    } else {
        ++skipped_;
    }
}

Clock::duration ReplyChannel::ResyncTimeLocked() const {
    const Clock::duration resync = 2 * lateness_ + Scaled(kSyncQuietMs);
    return std::clamp<Clock::duration>(resync, Scaled(kStaleReplyMs), Scaled(kMaxResyncMs));
}

Clock::duration ReplyChannel::ResyncTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ResyncTimeLocked();
}

// Called with the lock held.
ReplyChannel::Step ReplyChannel::WatchStep(Clock::time_point now) {
    if (watchBroken_ || !suspect_) {
        watching_ = false;
        return suspect_ ? Step::kOutOfStep : Step::kInStep;
    }
    if (now < watchUntil_) return Step::kUndecided;
    watching_ = false;
    suspect_ = false;
    onlyConnectDoubt_ = false;
    return Step::kInStep;
}

bool ReplyChannel::AwaitClearLine(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (linkEnded_) return false;
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt;
        if (owed_) {
            wakeAt = std::max(owedSince_, lastByte_) + ResyncTimeLocked();
            if (now >= wakeAt) {
                owed_ = false;
                ++writtenOff_;
                Doubt(owedSince_);
                assembler_.Reset();
                continue;
            }
        } else if (watching_) {
            if (WatchStep(now) != Step::kUndecided) continue;
            wakeAt = watchUntil_;
        } else if (suspect_ && !onlyConnectDoubt_ && now - lastByte_ < Scaled(kSyncQuietMs)) {
            // On a line in doubt the state is asked only once the line has
            // paused: while a backlog of older replies streams in, one of
            // them would only be taken for its answer.
            wakeAt = lastByte_ + Scaled(kSyncQuietMs);
        } else {
            // A line in doubt that has been quiet longer than any reply may
            // be late has nothing left to bring.
            if (suspect_ && !onlyConnectDoubt_ &&
                now - std::max(lastByte_, lastCommand_) >= Scaled(kMaxResyncMs)) {
                suspect_ = false;
                onlyConnectDoubt_ = false;
            }
            return true;
        }
        if (now >= deadline) return false;
        changed_.wait_until(lock, std::min(deadline, wakeAt));
    }
}

void ReplyChannel::Expect(const ReplyShape& shape) {
    std::lock_guard<std::mutex> lock(mutex_);
    assembler_.Reset();
    owed_ = true;
    waiting_ = true;
    haveReply_ = false;
    watching_ = false;
    expected_ = shape;
    hasPriorCommand_ = askedSinceReset_;
    if (askedSinceReset_) priorCommand_ = lastCommand_;
    owedSince_ = lastCommand_ = Clock::now();
    askedSinceReset_ = true;
}

ReplyChannel::Outcome ReplyChannel::WaitReply(Clock::time_point deadline, ReplySlot* reply) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (haveReply_ || linkEnded_) break;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        Clock::time_point wakeAt = deadline;
        if (assembler_.Pending() > 0 && settledFor_ != lastByte_) {
            const Clock::time_point settleAt = lastByte_ + milliseconds(kSettleMs);
            if (now >= settleAt) {
                settledFor_ = lastByte_;
                assembler_.SettleQuietLine([this](const unsigned char* frame, std::size_t size) {
                    AcceptFrame(frame, size);
                });
                continue;
            }
            wakeAt = std::min(wakeAt, settleAt);
        }
        changed_.wait_until(lock, wakeAt);
    }
    if (haveReply_) {
        *reply = reply_;
        haveReply_ = false;
        waiting_ = false;
        return Outcome::kReply;
    }
    return linkEnded_ ? Outcome::kLinkEnded : Outcome::kTimeout;
}

void ReplyChannel::GiveUp(bool commandWasWritten) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = false;
    haveReply_ = false;
    if (!commandWasWritten) owed_ = false;
}

void ReplyChannel::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    assembler_.Reset();
    owed_ = waiting_ = haveReply_ = linkEnded_ = false;
    watching_ = watchBroken_ = false;
    askedSinceReset_ = false;
    suspect_ = true;
    onlyConnectDoubt_ = true;
    doubtSince_ = priorCommand_ = Clock::now();
}

bool ReplyChannel::Suspect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspect_;
}

ReplyChannel::Step ReplyChannel::ConfirmInStep(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!suspect_) return Step::kInStep;
    if (!watching_) {
        // If the reply was an older command's, the command it was taken
        // for has its own reply on the way, as late as that older one: at
        // most the time since the oldest command in doubt was sent, and
        // (as the machine goes) within the resync time.
        Clock::duration window = Scaled(kSyncQuietMs);
        if (!onlyConnectDoubt_) {
            window += std::min<Clock::duration>(commandOfReply_ - doubtSince_, ResyncTimeLocked());
        }
        watching_ = true;
        watchBroken_ = lastByte_ != replyAt_;
        watchUntil_ = replyAt_ + window;
    }
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Step step = WatchStep(now);
        if (step != Step::kUndecided || now >= deadline) return step;
        changed_.wait_until(lock, std::min(deadline, watchUntil_));
    }
}

unsigned ReplyChannel::SkippedReplies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
}

unsigned ReplyChannel::UnaskedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unasked_;
}

unsigned ReplyChannel::MisshapenFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return misshapen_;
}

unsigned ReplyChannel::WrittenOff() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writtenOff_;
}

}  // namespace tallylink
