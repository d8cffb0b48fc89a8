// The day log's lines on their way to the file. Every writer of the window
// (value lines, batch headers, batch ends with their SUM line) hands its
// lines to one queue, so they reach the file in the order they were made,
// each line whole or not at all. Lines the file does not take (a full disk,
// a read-only or vanished folder, a day log deleted by hand) stay queued, in
// order, and go out at the next write or retry: once the disk takes them
// again the file reads as if nothing had happened.
//
//   DayLogQueue queue;
//   queue.Append(path, lines, now); // written, synced; or kept waiting
//   if (queue.Waiting()) ... queue.WaitingLines(), queue.Reason()
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

class DayLogQueue {
  public:
    using Clock = std::chrono::steady_clock;
    // A capture tick retries waiting lines no more often than this.
    static constexpr std::chrono::milliseconds kRetryInterval{2000};

    // Queues lines (whole lines, each ending in CR LF) behind any that
    // wait, then writes everything waiting to the existing day log at path
    // (never creating it) and syncs its data once. False when lines are
    // left waiting. now is the caller's monotonic time of the try.
    bool Append(const std::string& path, const std::string& lines, Clock::time_point now);
    // Writes what waits, as Append does; true when nothing waits any more.
    bool Flush(const std::string& path, Clock::time_point now);
    // Flush, when lines wait and the last try lies kRetryInterval or more
    // before now.
    void RetryIfDue(const std::string& path, Clock::time_point now);

    bool Waiting() const { return !pending_.empty(); }
    // How many lines wait.
    std::size_t WaitingLines() const;
    // Why the last write failed, as the system says it ("No space left on
    // device"); blank when nothing failed yet.
    const std::string& Reason() const { return reason_; }

  private:
    // Writes pending_ through fd; what the file took leaves the queue.
    bool WriteWaiting(const std::string& path, int fd);

    std::string pending_;
    std::string reason_;
    Clock::time_point lastTry_{};
    // A line cut short that could not be cut off again at once: its start,
    // cut off before anything else is written to that file.
    std::string tornPath_;
    off_t tornAt_ = -1;
};
