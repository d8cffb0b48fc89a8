#include "link/reply_channel.h"

#include <algorithm>

namespace tallylink {

int ReplyChannel::OnReceive(const unsigned char* bytes, unsigned count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes == nullptr) {
        linkEnded_ = true;
        changed_.notify_all();
        return 0;
    }
    if (count == 0) return 0;
    lastByte_ = Clock::now();
    changed_.notify_all();
    assembler_.Feed(bytes, count, [this](const unsigned char* frame, std::size_t size) {
        AcceptFrame(frame, size);
    });
    return 0;
}

// Called with the lock held.
void ReplyChannel::AcceptFrame(const unsigned char* frame, std::size_t size) {
    if (!owed_) {
        // Nothing was asked: noise that happened to look like a frame, or a
        // reply that came after it had been written off. Either way the
        // count of owed replies cannot be trusted now.
        ++unasked_;
        suspect_ = true;
        changed_.notify_all();
        return;
    }
    owed_ = false;
    if (waiting_) {
        std::copy(frame, frame + std::min(size, reply_.size()), reply_.begin());
        haveReply_ = true;
    } else {
        ++skipped_;
    }
    changed_.notify_all();
}

bool ReplyChannel::AwaitClearLine(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (linkEnded_) return false;
        if (!owed_) return true;
        const Clock::time_point now = Clock::now();
        const Clock::time_point writeOff =
            std::max(owedSince_ + std::chrono::milliseconds(kStaleReplyMs),
                     lastByte_ + std::chrono::milliseconds(kQuietLineMs));
        if (now >= writeOff) {
            owed_ = false;
            suspect_ = true;
            assembler_.Reset();
            return true;
        }
        if (now >= deadline) return false;
        changed_.wait_until(lock, std::min(deadline, writeOff));
    }
}

void ReplyChannel::Expect() {
    std::lock_guard<std::mutex> lock(mutex_);
    assembler_.Reset();
    owed_ = true;
    waiting_ = true;
    haveReply_ = false;
    owedSince_ = Clock::now();
}

ReplyChannel::Outcome ReplyChannel::WaitReply(Clock::time_point deadline, ReplySlot* reply) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (haveReply_ || linkEnded_) break;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        Clock::time_point wakeAt = deadline;
        if (assembler_.Pending() > 0 && settledFor_ != lastByte_) {
            const Clock::time_point settleAt = lastByte_ + std::chrono::milliseconds(kSettleMs);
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
    suspect_ = true;
}

bool ReplyChannel::Suspect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspect_;
}

bool ReplyChannel::ConfirmInStep(int quietMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point start = Clock::now();
    const unsigned unaskedBefore = unasked_;
    // Any byte, not only a whole frame: a reply under way counts too.
    const bool quiet = !changed_.wait_until(lock, start + std::chrono::milliseconds(quietMs), [&] {
        return unasked_ != unaskedBefore || lastByte_ > start || linkEnded_;
    });
    if (quiet) suspect_ = false;
    return quiet;
}

unsigned ReplyChannel::SkippedReplies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
}

unsigned ReplyChannel::UnaskedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unasked_;
}

}  // namespace tallylink
