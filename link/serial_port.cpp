#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>

#include "link/failure_report.h"
#include "link/frame_protocol.h"
#include "link/port_config.h"
#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "link/write_queue.h"

namespace tallylink {

// Wakes the monitor thread out of poll: a byte in a pipe it watches.
class WakePipe {
  public:
    WakePipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_.Reset(fds[0]);
            write_.Reset(fds[1]);
        } else {
            error_ = errno;
        }
    }
    bool Ok() const { return read_.Valid(); }
    int Error() const { return error_; }
    int ReadEnd() const { return read_.Get(); }
    void Wake() {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing is lost.
        [[maybe_unused]] ssize_t n = write(write_.Get(), &byte, 1);
    }
    void Empty() {
        char sink[64];
        while (read(read_.Get(), sink, sizeof sink) > 0) {
        }
    }

  private:
    UniqueFd read_;
    UniqueFd write_;
    int error_ = 0;
};

struct SerialPort::Session {
    Session(int number, ReceiveCallback receive) : portNumber(number), callback(receive) {}
    ~Session() {
        UniqueFd line(fd.exchange(-1));
        ReleaseLine(line);
    }

    // Only the monitor thread closes the port while it runs, and it does so
    // under portLock, so the engine never acts on a number already reused.
    void ClosePort() {
        std::lock_guard<std::mutex> lock(portLock);
        UniqueFd line(fd.exchange(-1));
        ReleaseLine(line);
    }

    // A report from the monitor thread. Once closing has begun nobody waits
    // for the port any more, so later failures are not shown.
    void Report(const char* step, int errnum) {
        if (!shutdown.load()) ReportFailure(step, errnum, portNumber);
    }

    // The device is gone. Said before the failure report goes up: the host
    // shows the report in a box that may stay open a long while, and
    // meanwhile its calls must fail at once instead of each waiting for a
    // reply that cannot come.
    void MarkDead() {
        if (!dead.exchange(true) && callback != nullptr) callback(nullptr, 0);
    }

    // The port failed for good: closed first, so the device node is free
    // for the machine's return, then marked dead, then reported.
    void Fail(const char* step, int errnum) {
        ClosePort();
        MarkDead();
        Report(step, errnum);
    }

    const int portNumber;
    const ReceiveCallback callback;

    std::mutex portLock;
    std::atomic<int> fd{-1};
    WakePipe wake;
    WriteQueue writes;

    std::atomic<bool> shutdown{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> dead{false};
    std::atomic<bool> ended{false};
    std::mutex endLock;
    std::condition_variable endSignal;

    unsigned char readBuffer[kReadChunkSize];
    unsigned char writeScratch[WriteQueue::kMaxWrite];
};

namespace {

using Session = SerialPort::Session;

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

// Hands everything the port holds to the callback, a read at a time, as it
// arrives: the frame assembler keeps an incomplete reply across reads, so
// nothing waits for a pause on the line. A read failure (the device gone)
// closes the port.
void DrainInput(Session& s) {
    for (;;) {
        // Between reads a queued command goes first, as at every wake-up.
        if (s.shutdown.load() || s.writes.HasWaiting()) return;
        const int fd = s.fd.load();
        if (fd < 0) return;
        ssize_t r = read(fd, s.readBuffer, SerialPort::kReadChunkSize);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && WouldBlock(errno)) return;
        if (r <= 0) {
            // A hung-up terminal reads as end of file.
            s.Fail("ReadFile()", r == 0 ? EIO : errno);
            return;
        }
        if (s.callback != nullptr) s.callback(s.readBuffer, static_cast<unsigned>(r));
    }
}

// Writes the oldest queued command. Input not read by now is stale (a reply
// to a command given up on, or noise) and is discarded first. Only the input
// side is flushed: on a pseudo-terminal, and on any line whose driver still
// holds our previous command, flushing the output side would drop that
// command before the machine saw it. The clear command is the exception: it
// is answered by nothing and may go out right behind a page command whose
// reply is already arriving, which must not be cut.
void SendPending(Session& s) {
    unsigned ticket = 0;
    const unsigned length = s.writes.Pop(s.writeScratch, &ticket);
    if (length == 0) return;
    const int fd = s.fd.load();
    if (fd < 0) {
        s.writes.Done(ticket, false);
        return;
    }

    const bool isClear =
        length == kCmdClearRecords.size() &&
        std::equal(kCmdClearRecords.begin(), kCmdClearRecords.end(), s.writeScratch);
    if (!isClear) tcflush(fd, TCIFLUSH);
    const char* failedStep = nullptr;
    int failure = 0;
    unsigned done = 0;
    while (done < length) {
        ssize_t w = write(fd, s.writeScratch + done, length - done);
        if (w > 0) {
            done += static_cast<unsigned>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && WouldBlock(errno)) {
            pollfd p = {fd, POLLOUT, 0};
            int ready = poll(&p, 1, 1000);
            if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
            failedStep = "GetOverlappedResults() in WriteFile()";
            failure = ready == 0 ? ETIMEDOUT : EIO;
            break;
        }
        failedStep = "WriteFile()";
        failure = w == 0 ? EIO : errno;
        break;
    }
    if (failedStep == nullptr && tcdrain(fd) != 0) {
        failedStep = "GetOverlappedResults() in WriteFile()";
        failure = errno;
    }
    s.writes.Done(ticket, failedStep == nullptr);
    // The port stays open after a failed write; the machine may answer the
    // next command.
    if (failedStep != nullptr) s.Report(failedStep, failure);
}

// The monitor thread: wakes on shutdown, then a queued write, then received
// bytes, in that order of priority, and ends every wake-up by draining the
// input.
void MonitorLoop(std::shared_ptr<Session> session) {
    Session& s = *session;
    if (int fd = s.fd.load(); fd >= 0) tcflush(fd, TCIFLUSH);
    {
        // From here on every byte the machine sends reaches the callback.
        std::lock_guard<std::mutex> lock(s.endLock);
        s.alive.store(true);
    }
    s.endSignal.notify_all();

    for (;;) {
        if (s.shutdown.load()) break;
        const int fd = s.fd.load();
        if (fd < 0) {
            // The port was closed after a read failure.
            s.Report("WaitCommEvent()", EBADF);
            break;
        }
        if (s.writes.HasWaiting()) {
            SendPending(s);
            DrainInput(s);
            continue;
        }

        pollfd fds[2] = {{s.wake.ReadEnd(), POLLIN, 0}, {fd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            s.Fail("WaitCommEvent()", errno);
            break;
        }
        if (fds[0].revents != 0) {
            s.wake.Empty();
            continue;  // the flags at the top of the loop say what woke us
        }
        const short events = fds[1].revents;
        if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // The device went away (pseudo-terminal closed, USB unplugged):
            // hand over what it still sent; the read then fails and closes
            // the port.
            DrainInput(s);
            if (s.fd.load() >= 0 && !s.shutdown.load()) {
                s.Fail("WaitCommEvent()", EIO);
                break;
            }
            continue;
        }
        DrainInput(s);
    }

    const bool ownEnd = !s.shutdown.load();
    s.alive.store(false);
    s.writes.Close();
    // Whoever waits for a reply learns at once that none will come.
    if (ownEnd) s.MarkDead();
    {
        std::lock_guard<std::mutex> lock(s.endLock);
        s.ended.store(true);
    }
    s.endSignal.notify_all();
}

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> lock(apiLock_);
    StopSession();
}

// The failure report of a configuration step is shown after the engine's
// lock is released: the host shows it in a box that leaves its window
// usable, and whatever the operator does there (disconnect, connect again)
// comes back into the engine.
int SerialPort::Open(ReceiveCallback callback, int portNumber) {
    std::string report;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(apiLock_);
        if (callback != nullptr) callback_ = callback;
        StopSession();
        std::string path = MatchedDevicePath(portNumber);
        if (path.empty()) path = DevicePathForPort(ListPresentPorts(), portNumber);
        if (!path.empty()) result = OpenPath(path, portNumber, &report);
    }
    if (!report.empty()) ShowFailureReport(report);
    return result;
}

int SerialPort::OpenDevice(ReceiveCallback callback, int portNumber,
                           const std::string& devicePath) {
    std::string report;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(apiLock_);
        if (callback != nullptr) callback_ = callback;
        StopSession();
        result = OpenPath(devicePath, portNumber, &report);
    }
    if (!report.empty()) ShowFailureReport(report);
    return result;
}

int SerialPort::OpenPath(const std::string& devicePath, int portNumber, std::string* report) {
    UniqueFd line = OpenExclusive(devicePath);
    if (!line.Valid()) return 0;

    auto session = std::make_shared<Session>(portNumber, callback_);
    // Configuration steps carry the names operators know from the Windows
    // build. The first failure is reported and the rest skipped; the port
    // stays open with whatever settings it took.
    ConfigFailure failure = ConfigureLine(line.Get());
    if (failure.step == nullptr && !session->wake.Ok()) {
        failure = {"SetCommMask()", session->wake.Error()};
    }
    if (failure.step != nullptr) {
        *report = FormatFailureReport(failure.step, failure.errnum, portNumber);
    }
    tcflush(line.Get(), TCIFLUSH);
    session->fd.store(line.Release());
    session_ = std::move(session);
    return 1;
}

int SerialPort::StartMonitor() {
    std::lock_guard<std::mutex> lock(apiLock_);
    if (!session_) return 0;
    if (monitor_.joinable()) return 1;  // this opening already has its thread
    if (!session_->wake.Ok()) return 0;
    try {
        monitor_ = std::thread(MonitorLoop, session_);
    } catch (const std::system_error&) {
        return 0;
    }
    started_.store(true);
    // Return once the thread runs, so nothing sent from now on is lost to
    // the purge it starts with.
    std::unique_lock<std::mutex> wait(session_->endLock);
    session_->endSignal.wait_for(wait, std::chrono::milliseconds(kStopWaitMs),
                                 [&] { return session_->alive.load() || session_->ended.load(); });
    return 1;
}

bool SerialPort::IsStarted() const { return started_.load(); }

bool SerialPort::IsMonitorAlive() const {
    std::lock_guard<std::mutex> lock(apiLock_);
    return session_ && session_->alive.load();
}

bool SerialPort::IsLinkAlive() const {
    std::lock_guard<std::mutex> lock(apiLock_);
    return session_ && session_->alive.load() && !session_->dead.load();
}

int SerialPort::Close() {
    std::lock_guard<std::mutex> lock(apiLock_);
    StopSession();
    started_.store(false);
    return 1;
}

std::shared_ptr<SerialPort::Session> SerialPort::CurrentSession() const {
    std::lock_guard<std::mutex> lock(apiLock_);
    return session_;
}

unsigned SerialPort::QueueWrite(const unsigned char* bytes, unsigned count) {
    std::shared_ptr<Session> s = CurrentSession();
    if (!s || s->ended.load()) return 0;
    const unsigned ticket = s->writes.Push(bytes, count, kQueueWaitMs);
    if (ticket != 0) s->wake.Wake();
    return ticket;
}

bool SerialPort::WithdrawWrite(unsigned ticket) {
    std::shared_ptr<Session> s = CurrentSession();
    return s && s->writes.Withdraw(ticket);
}

bool SerialPort::WaitWritten(unsigned ticket, int timeoutMs) {
    std::shared_ptr<Session> s = CurrentSession();
    return s && s->writes.WaitWritten(ticket, timeoutMs);
}

// Lets the monitor thread write what is queued (a clear command above all:
// a clear lost here makes the machine hand the same records out again),
// then asks it to end, waits a bounded time for it, and closes the port. A
// thread that does not end in time (blocked in a failure report the host
// shows) is let go; its port is swapped for /dev/null so the device is free
// at once, while the descriptor number stays the thread's until it ends and
// drops its Session.
void SerialPort::StopSession() {
    if (!session_) return;
    std::shared_ptr<Session> s = std::move(session_);
    if (monitor_.joinable() && s->alive.load() && !s->dead.load()) {
        s->writes.WaitEmpty(kCloseFlushMs);
    }
    s->shutdown.store(true);
    s->writes.Close();
    s->wake.Wake();

    bool ended = true;
    if (monitor_.joinable()) {
        // A monitor whose device is gone has nothing left to do but show
        // its report; it is not waited for while the operator reads it.
        const int waitMs = s->dead.load() ? kDeadStopWaitMs : kStopWaitMs;
        std::unique_lock<std::mutex> lock(s->endLock);
        ended = s->endSignal.wait_for(lock, std::chrono::milliseconds(waitMs),
                                      [&] { return s->ended.load(); });
    }
    if (monitor_.joinable()) {
        if (ended) {
            monitor_.join();
        } else {
            monitor_.detach();
        }
    }

    std::lock_guard<std::mutex> lock(s->portLock);
    int f = s->fd.load();
    if (f < 0) return;
    if (ended) {
        UniqueFd line(s->fd.exchange(-1));
        ReleaseLine(line);
    } else {
        ioctl(f, TIOCNXCL);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup3(null, f, O_CLOEXEC);
            close(null);
        }
    }
}

PortBackend& DefaultPortBackend() {
    static SerialPort port;
    return port;
}

}  // namespace tallylink
