#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "link/failure_report.h"
#include "link/port_config.h"
#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "link/serial_session.h"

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

// The open line, and the pipe that wakes its monitor out of poll.
struct PortIo {
    std::atomic<int> fd{-1};
    WakePipe wake;
};

SerialPort::Session::Session(int number, ReceiveCallback receive, std::unique_ptr<PortIo> portIo)
    : portNumber(number), callback(receive), io(std::move(portIo)) {}

SerialPort::Session::~Session() {
    UniqueFd line(io->fd.exchange(-1));
    ReleaseLine(line);
}

void ClosePort(SerialPort::Session& s) {
    std::lock_guard<std::mutex> lock(s.portLock);
    UniqueFd line(s.io->fd.exchange(-1));
    ReleaseLine(line);
}

// The port is swapped for /dev/null so the device is free at once, while
// the descriptor number stays the thread's until it ends and drops its
// Session.
void ReleaseAbandonedPort(SerialPort::Session& s) {
    std::lock_guard<std::mutex> lock(s.portLock);
    const int f = s.io->fd.load();
    if (f < 0) return;
    ioctl(f, TIOCNXCL);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup3(null, f, O_CLOEXEC);
        close(null);
    }
}

bool CanWakeMonitor(const SerialPort::Session& s) { return s.io->wake.Ok(); }

void WakeMonitor(SerialPort::Session& s) { s.io->wake.Wake(); }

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
        const int fd = s.io->fd.load();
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
    const int fd = s.io->fd.load();
    if (fd < 0) {
        s.writes.Done(ticket, false);
        return;
    }

    if (DiscardsInputFirst(s.writeScratch, length)) tcflush(fd, TCIFLUSH);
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
    if (int fd = s.io->fd.load(); fd >= 0) tcflush(fd, TCIFLUSH);
    s.Running();

    for (;;) {
        StarveForTesting(s);
        if (s.shutdown.load()) break;
        const int fd = s.io->fd.load();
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

        pollfd fds[2] = {{s.io->wake.ReadEnd(), POLLIN, 0}, {fd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            s.Fail("WaitCommEvent()", errno);
            break;
        }
        if (fds[0].revents != 0) {
            s.io->wake.Empty();
            continue;  // the flags at the top of the loop say what woke us
        }
        const short events = fds[1].revents;
        if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // The device went away (pseudo-terminal closed, USB unplugged):
            // hand over what it still sent; the read then fails and closes
            // the port.
            DrainInput(s);
            if (s.io->fd.load() >= 0 && !s.shutdown.load()) {
                s.Fail("WaitCommEvent()", EIO);
                break;
            }
            continue;
        }
        DrainInput(s);
    }

    s.Finished();
}

}  // namespace

void RunMonitor(std::shared_ptr<SerialPort::Session> session) { MonitorLoop(std::move(session)); }

SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> lock(apiLock_);
    StopSession();
}

// The device of the entry discovery matched, else of the first present port
// with this number.
int SerialPort::Open(ReceiveCallback callback, int portNumber) {
    std::string path = MatchedDevicePath(portNumber);
    if (path.empty()) path = DevicePathForPort(ListPresentPorts(), portNumber);
    return OpenDevice(callback, portNumber, path);
}

int SerialPort::OpenPath(const std::string& devicePath, int portNumber, std::string* report) {
    UniqueFd line = OpenExclusive(devicePath);
    if (!line.Valid()) return 0;

    auto session = std::make_shared<Session>(portNumber, callback_, std::make_unique<PortIo>());
    // Configuration steps carry the names operators know from the Windows
    // build. The first failure is reported and the rest skipped; the port
    // stays open with whatever settings it took.
    ConfigFailure failure = ConfigureLine(line.Get());
    if (failure.step == nullptr && !session->io->wake.Ok()) {
        failure = {"SetCommMask()", session->io->wake.Error()};
    }
    if (failure.step != nullptr) {
        *report = FormatFailureReport(failure.step, failure.errnum, portNumber);
    }
    tcflush(line.Get(), TCIFLUSH);
    session->io->fd.store(line.Release());
    session_ = std::move(session);
    return 1;
}

}  // namespace tallylink
