// The serial engine's calls that only deal with an opening and its monitor
// thread (start, stop, queue, ask), the same on every platform; the port
// work is the platform engine's (see serial_session.h).
#include "link/serial_session.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "link/failure_report.h"
#include "link/frame_protocol.h"

namespace tallylink {

void SerialPort::Session::Report(const char* step, int error) {
    if (!shutdown.load()) ReportFailure(step, error, portNumber);
}

void SerialPort::Session::MarkDead() {
    // Nothing queued can be written any more: whoever waits for a write (a
    // disconnect waiting for its clear) learns it now, not at its time-out.
    writes.Close();
    if (!dead.exchange(true) && callback != nullptr) callback(nullptr, 0);
}

void SerialPort::Session::Fail(const char* step, int error) {
    ClosePort(*this);
    MarkDead();
    Report(step, error);
}

void SerialPort::Session::Running() {
    {
        std::lock_guard<std::mutex> lock(endLock);
        alive.store(true);
    }
    endSignal.notify_all();
}

void SerialPort::Session::Finished() {
    const bool ownEnd = !shutdown.load();
    alive.store(false);
    writes.Close();
    // Whoever waits for a reply learns at once that none will come.
    if (ownEnd) MarkDead();
    {
        std::lock_guard<std::mutex> lock(endLock);
        ended.store(true);
    }
    endSignal.notify_all();
}

bool DiscardsInputFirst(const unsigned char* bytes, unsigned length) {
    const bool isClear = length == kCmdClearRecords.size() &&
                         std::equal(kCmdClearRecords.begin(), kCmdClearRecords.end(), bytes);
    return !isClear;
}

namespace {
std::atomic<unsigned> g_clearHoldMs{0};
}  // namespace

void SetClearHoldForTesting(unsigned ms) { g_clearHoldMs.store(ms); }

void StarveForTesting(SerialPort::Session& s) {
    const unsigned ms = g_clearHoldMs.load();
    if (ms == 0) return;
    unsigned char oldest[WriteQueue::kMaxWrite];
    unsigned ticket = 0;
    const unsigned length = s.writes.Peek(oldest, &ticket);
    if (length == 0 || DiscardsInputFirst(oldest, length) || ticket == s.starvedTicket) return;
    s.starvedTicket = ticket;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SerialPort::SerialPort() = default;

// The failure report of a configuration step is shown after the engine's
// lock is released: the host shows it in a box that leaves its window
// usable, and whatever the operator does there (disconnect, connect again)
// comes back into the engine.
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

int SerialPort::StartMonitor() {
    std::lock_guard<std::mutex> lock(apiLock_);
    if (!session_) return 0;
    if (monitor_.joinable()) return 1;  // this opening already has its thread
    if (!CanWakeMonitor(*session_)) return 0;
    try {
        monitor_ = std::thread(RunMonitor, session_);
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
    if (ticket != 0) WakeMonitor(*s);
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
// shows) is let go with its Session; the platform frees what it can of the
// port at once.
void SerialPort::StopSession() {
    if (!session_) return;
    std::shared_ptr<Session> s = std::move(session_);
    if (monitor_.joinable() && s->alive.load() && !s->dead.load()) {
        s->writes.WaitEmpty(kCloseFlushMs);
    }
    s->shutdown.store(true);
    s->writes.Close();
    WakeMonitor(*s);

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
    if (ended) {
        ClosePort(*s);
    } else {
        ReleaseAbandonedPort(*s);
    }
}

PortBackend& DefaultPortBackend() {
    static SerialPort port;
    return port;
}

}  // namespace tallylink
