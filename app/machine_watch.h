// Watches the polls of a running capture for a machine that went away (a
// bumped USB cable is the most common fault at a counting station) and
// decides when to try to get it back. Widget-free: the window asks it before
// each poll and tells it how the poll went.
#pragma once

#include <chrono>

class MachineWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // Failed polls in a row after which the machine counts as gone. Once the
    // device is gone the library fails a poll at once, so this is about two
    // seconds of capture ticks; a single lost reply fails one poll only.
    static constexpr int kFailedPollsBeforeLost = 3;
    // Attempts to connect again are at least this far apart.
    static constexpr Clock::duration kRetryInterval = std::chrono::seconds(2);

    enum class Change { kNone, kLost, kBack };

    // Before a poll: true when the link should be made again first (the
    // machine is lost and the last attempt is long enough ago).
    bool ShouldReconnect(Clock::time_point now);
    // How the attempt went; after a success the polls go on, and the
    // machine counts as back at the first poll that succeeds.
    void Reconnected(bool connected);
    // Whether the poll may go ahead: not while the machine is lost and the
    // link has not been made again.
    bool MayPoll() const;
    // After a poll: whether the machine was just found lost, or is back.
    Change PollDone(bool succeeded, Clock::time_point now);
    // The capture stopped or the operator disconnected: no more attempts.
    void Reset();
    bool Lost() const { return lost_; }

  private:
    int failed_ = 0;
    bool lost_ = false;
    bool relinked_ = false;
    Clock::time_point lastAttempt_{};
};
