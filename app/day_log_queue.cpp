#include "app/day_log_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/day_log.h"

bool DayLogQueue::Append(const std::string& path, const std::string& lines, Clock::time_point now) {
    pending_ += lines;
    return Flush(path, now);
}

bool DayLogQueue::Flush(const std::string& path, Clock::time_point now) {
    lastTry_ = now;
    if (pending_.empty()) return true;
    const int fd = OpenDayLogForAppend(path);
    if (fd < 0) {
        reason_ = std::strerror(errno);
        return false;
    }
    bool written = true;
    // A line left torn by an earlier failure goes first, so the lines
    // written now follow the last whole one.
    if (tornAt_ >= 0 && tornPath_ == path) {
        if (ftruncate(fd, tornAt_) == 0) {
            tornAt_ = -1;
        } else {
            reason_ = std::strerror(errno);
            written = false;
        }
    }
    if (written) written = WriteWaiting(path, fd);
    // One sync for everything written in this opening: after a fetch its
    // lines are on the disk, not only in the page cache.
    if (written) fdatasync(fd);
    close(fd);
    return written;
}

void DayLogQueue::RetryIfDue(const std::string& path, Clock::time_point now) {
    if (!pending_.empty() && now - lastTry_ >= kRetryInterval) Flush(path, now);
}

std::size_t DayLogQueue::WaitingLines() const {
    return static_cast<std::size_t>(std::count(pending_.begin(), pending_.end(), '\n'));
}

bool DayLogQueue::WriteWaiting(const std::string& path, int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        reason_ = std::strerror(errno);
        return false;
    }
    // Appending: the lines start at the file's end.
    const off_t start = status.st_size;
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = write(fd, pending_.data() + done, pending_.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        reason_ = std::strerror(errno);
        // A full disk takes part of a line: the file is cut back to the end
        // of the last whole line, which the queue gives up, and the rest
        // waits. Were the part left, the next write would glue a line to it.
        std::size_t whole = 0;
        if (done > 0) {
            const std::size_t lineEnd = pending_.rfind('\n', done - 1);
            whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
        }
        if (whole != done && ftruncate(fd, start + static_cast<off_t>(whole)) != 0) {
            tornPath_ = path;
            tornAt_ = start + static_cast<off_t>(whole);
        }
        pending_.erase(0, whole);
        return false;
    }
    pending_.clear();
    return true;
}
