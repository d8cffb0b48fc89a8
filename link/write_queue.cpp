/*
 * Holds up to kDepth byte commands in a ring of fixed slots under one mutex, with one condition
 * variable woken on every change. Push fills the slot after the last queued one. Pop hands the
 * head to the writer and counts it in flight until Done reports it. Withdraw removes an entry
 * still waiting. WaitWritten learns the outcome from lastDone_ and a short ring of unwritten
 * tickets.
 */
#include "link/write_queue.h"

#include <atomic>
#include <cstring>

namespace tallylink {

namespace {
// Shared by every queue in the process and starting at 1, so tickets keep growing until the
// counter wraps.
std::atomic<unsigned> g_nextTicket{1};
}  // namespace

unsigned WriteQueue::Push(const unsigned char* bytes, unsigned count, int waitMs) {
    if (bytes == nullptr || count == 0) return 0;
    if (count > kMaxWrite) count = kMaxWrite;
    std::unique_lock<std::mutex> lock(mutex_);
    // A command is never dropped for a newer one: a dropped clear command
    // makes the machine hand the same records out again.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [&] { return queued_ < kDepth || closed_; }) ||
        closed_) {
        return 0;
    }
    unsigned ticket = g_nextTicket.fetch_add(1);
    // On wrap the counter yields 0 once; it is skipped so that 0 can mean no ticket.
    if (ticket == 0) ticket = g_nextTicket.fetch_add(1);
    // The first push sets the lowest ticket WaitWritten accepts, and puts lastDone_ just below it
    // so that nothing of this queue counts as done yet.
    if (firstTicket_ == 0) {
        firstTicket_ = ticket;
        lastDone_ = ticket - 1;
    }
    // This is the ring slot after the last queued entry: with head_ 14 and 3 queued it is (14 + 3)
    // % 16 = 1.
    const unsigned slot = (head_ + queued_) % kDepth;
    std::memcpy(bytes_[slot], bytes, count);
    lengths_[slot] = count;
    tickets_[slot] = ticket;
    ++queued_;
    return ticket;
}

unsigned WriteQueue::Pop(unsigned char* out, unsigned* ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) return 0;
    const unsigned length = lengths_[head_];
    std::memcpy(out, bytes_[head_], length);
    *ticket = tickets_[head_];
    head_ = (head_ + 1) % kDepth;
    --queued_;
    ++inFlight_;
    // Wakes a Push that is waiting for room.
    changed_.notify_all();
    return length;
}

unsigned WriteQueue::Peek(unsigned char* out, unsigned* ticket) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) return 0;
    std::memcpy(out, bytes_[head_], lengths_[head_]);
    *ticket = tickets_[head_];
    return lengths_[head_];
}

void WriteQueue::Done(unsigned ticket, bool written) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inFlight_ > 0) --inFlight_;
    // Only the last kFailedKept tickets are kept; older ones are overwritten.
    if (!written) failed_[failedNext_++ % kFailedKept] = ticket;
    // Withdrawn tickets before this one are done as well.
    if (ticket > lastDone_) lastDone_ = ticket;
    changed_.notify_all();
}

bool WriteQueue::Withdraw(unsigned ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned i = 0; i < queued_; ++i) {
        const unsigned slot = (head_ + i) % kDepth;
        if (tickets_[slot] != ticket) continue;
        // Close the gap, keeping the order of the others.
        for (unsigned j = i; j + 1 < queued_; ++j) {
            const unsigned from = (head_ + j + 1) % kDepth;
            const unsigned to = (head_ + j) % kDepth;
            std::memcpy(bytes_[to], bytes_[from], lengths_[from]);
            lengths_[to] = lengths_[from];
            tickets_[to] = tickets_[from];
        }
        --queued_;
        // Listed as failed so that WaitWritten reports it as not written.
        failed_[failedNext_++ % kFailedKept] = ticket;
        changed_.notify_all();
        return true;
    }
    return false;
}

// Called from WaitWritten with mutex_ held.
bool WriteQueue::Failed(unsigned ticket) const {
    for (unsigned f : failed_) {
        if (f == ticket) return true;
    }
    return false;
}

bool WriteQueue::WaitWritten(unsigned ticket, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ticket 0, a queue never pushed to, or a ticket older than this queue's first is not one of
    // its writes.
    if (ticket == 0 || firstTicket_ == 0 || ticket < firstTicket_) return false;
    auto done = [&] {
        if (ticket <= lastDone_) return true;
        // Withdrawn while still waiting: done, not written.
        for (unsigned i = 0; i < queued_; ++i) {
            if (tickets_[(head_ + i) % kDepth] == ticket) return false;
        }
        // If the ticket is no longer queued and nothing is in flight, it was withdrawn when
        // failed_ names it. Example: ticket 5 is withdrawn while 6 waits. Ticket 5 stays above
        // lastDone_ until 6 is done, yet this check ends the wait at once.
        return inFlight_ == 0 && Failed(ticket);
    };
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return done() || closed_; });
    // The result is checked again because a timeout or Close also ends the wait.
    return ticket <= lastDone_ && !Failed(ticket);
}

bool WriteQueue::WaitEmpty(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Close wakes the wait, but the result stays false unless nothing is queued or in flight.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return (queued_ == 0 && inFlight_ == 0) || closed_; }) &&
           queued_ == 0 && inFlight_ == 0;
}

bool WriteQueue::HasWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_ != 0;
}

void WriteQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

}  // namespace tallylink
