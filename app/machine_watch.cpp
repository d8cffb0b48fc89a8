#include "app/machine_watch.h"

bool MachineWatch::ShouldReconnect(Clock::time_point now) {
    if (!lost_ || relinked_ || now - lastAttempt_ < kRetryInterval) return false;
    lastAttempt_ = now;
    return true;
}

void MachineWatch::Reconnected(bool connected) {
    if (!connected) return;
    relinked_ = true;
    failed_ = 0;
}

bool MachineWatch::MayPoll() const { return !lost_ || relinked_; }

MachineWatch::Change MachineWatch::PollDone(bool succeeded, Clock::time_point now) {
    if (succeeded) {
        failed_ = 0;
        if (!lost_) return Change::kNone;
        lost_ = relinked_ = false;
        return Change::kBack;
    }
    if (++failed_ < kFailedPollsBeforeLost) return Change::kNone;
    failed_ = 0;
    if (lost_) {
        // Made again, but still no answer (another device took the name, or
        // the machine is not ready yet): try again later, quietly.
        relinked_ = false;
        return Change::kNone;
    }
    lost_ = true;
    relinked_ = false;
    // The first attempt comes at the next tick.
    lastAttempt_ = now - kRetryInterval;
    return Change::kLost;
}

void MachineWatch::Reset() { *this = MachineWatch(); }
