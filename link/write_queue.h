// The commands waiting for the monitor thread to write them, in order.
//
// Each queued write gets a ticket, so its caller can take it back while it
// still waits (a command whose caller gave up must not go out late) and can
// learn whether it went out (a clear command that never reached the machine
// must be remembered). Tickets grow over the life of the process, so a ticket
// of an earlier opening is never mistaken for one of the current opening.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tallylink {

class WriteQueue {
  public:
    // Commands waiting at once. Callers queue one command at a time and wait
    // for its reply, so a full queue means the monitor thread is stuck.
    static constexpr unsigned kDepth = 16;
    // Largest write; longer ones are cut to it.
    static constexpr unsigned kMaxWrite = 2048;

    // Queues bytes and returns their ticket; 0 when the queue is closed or
    // stays full for waitMs.
    unsigned Push(const unsigned char* bytes, unsigned count, int waitMs);
    // Takes the oldest write into out (room for kMaxWrite bytes); its length
    // and *ticket, or 0 when none waits.
    unsigned Pop(unsigned char* out, unsigned* ticket);
    // Copies the oldest write into out without taking it; its length and
    // *ticket, or 0 when none waits.
    unsigned Peek(unsigned char* out, unsigned* ticket) const;
    // Records the outcome of a popped write.
    void Done(unsigned ticket, bool written);
    // Takes back a write that was not popped yet.
    bool Withdraw(unsigned ticket);
    // Waits until the write with this ticket is done; true when it was
    // written whole.
    bool WaitWritten(unsigned ticket, int timeoutMs);
    // Waits until nothing is queued or popped and unfinished.
    bool WaitEmpty(int timeoutMs);
    bool HasWaiting() const;
    // No more writes will be done: waiters return, Push refuses.
    void Close();

  private:
    bool Failed(unsigned ticket) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    unsigned char bytes_[kDepth][kMaxWrite];
    unsigned lengths_[kDepth] = {};
    unsigned tickets_[kDepth] = {};
    unsigned head_ = 0;
    unsigned queued_ = 0;
    unsigned inFlight_ = 0;     // popped, not yet done
    unsigned firstTicket_ = 0;  // first ticket of this queue
    unsigned lastDone_ = 0;     // every ticket up to this one is done
    // Tickets up to lastDone_ that were not written (failed or withdrawn);
    // only the most recent few are kept, which is all a caller asks about.
    static constexpr unsigned kFailedKept = 32;
    unsigned failed_[kFailedKept] = {};
    unsigned failedNext_ = 0;
    bool closed_ = false;
};

}  // namespace tallylink
