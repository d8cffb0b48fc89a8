// The serial engine on Windows: the port opened for overlapped I/O, and one
// monitor thread per opening that owns all I/O on it, writing queued
// commands and handing received bytes to the receive callback as they
// arrive. It keeps the shape of the POSIX engine (serial_port.cpp): the same
// Session life, the same priorities, the same step names in reports.
//
// Serial drivers differ in what a finished comm-event wait says, and wine's
// emulation differs again; the engine leans on none of it:
// - Every operation has its own OVERLAPPED (wait, read, write). A read that
//   shares the wait's record can be cancelled by the wait's completion.
// - A finished wait only says "look": its mask may be 0 and its result
//   ERROR_OPERATION_ABORTED while bytes have arrived. The input queue's count
//   (ClearCommError) decides whether there is anything to read.
// - Once the device is gone a comm-event wait may keep completing hundreds
//   of times a second; ClearCommError failing is the sign the device is
//   gone, and ends the monitor instead of letting it spin.
#include <pthread.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "link/failure_report.h"
#include "link/serial_session.h"

namespace tallylink {

namespace {

// An event that closes itself; manual-reset unless asked otherwise.
class Event {
  public:
    explicit Event(bool manualReset = true)
        : handle_(CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}
    ~Event() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// An overlapped record with an event of its own.
struct Overlapped {
    Overlapped() { record.hEvent = event.Get(); }
    // Clears the record for the next operation (its offsets are ignored by
    // serial drivers, but a used record must not be reused unreset). The
    // operation itself resets the event as it starts; every call saved here
    // is a round trip less under wine, several times per exchange.
    OVERLAPPED* Fresh() {
        record.Internal = record.InternalHigh = 0;
        record.Offset = record.OffsetHigh = 0;
        return &record;
    }
    Event event;
    OVERLAPPED record = {};
};

// Reads return at once with what the input queue holds (the monitor reads
// only after the queue count said there is something); a write of a few
// bytes that has not gone out within a second is a failed write.
COMMTIMEOUTS LinkTimeouts() {
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 1000;
    return t;
}

// How long the monitor waits for a cancelled operation to finish before it
// gives its records up with the Session.
constexpr DWORD kCancelWaitMs = 500;
// The longest a read or write may take before it counts as failed: twice
// the write timeout set on the port.
constexpr DWORD kOperationWaitMs = 2000;

}  // namespace

// The open port, the event that wakes its monitor, and one overlapped
// record for each kind of operation.
struct PortIo {
    HANDLE port = INVALID_HANDLE_VALUE;
    // A queued write or shutdown; auto-reset, as the monitor's wait takes it
    // and the flags it then looks at say what woke it.
    Event wake{false};
    Overlapped waitOp;
    Overlapped readOp;
    Overlapped writeOp;
};

SerialPort::Session::Session(int number, ReceiveCallback receive, std::unique_ptr<PortIo> portIo)
    : portNumber(number), callback(receive), io(std::move(portIo)) {}

SerialPort::Session::~Session() { ClosePort(*this); }

void ClosePort(SerialPort::Session& s) {
    std::lock_guard<std::mutex> lock(s.portLock);
    if (s.io->port != INVALID_HANDLE_VALUE) CloseHandle(s.io->port);
    s.io->port = INVALID_HANDLE_VALUE;
}

// A handle cannot be swapped under a thread that may still use it: the
// thread keeps the port until its box is dismissed, and closes it as it
// drops its Session.
void ReleaseAbandonedPort(SerialPort::Session&) {}

bool CanWakeMonitor(const SerialPort::Session& s) { return s.io->wake.Get() != nullptr; }

void WakeMonitor(SerialPort::Session& s) { SetEvent(s.io->wake.Get()); }

namespace {

using Session = SerialPort::Session;

// The number of bytes waiting in the input queue; false (with the thread's
// last error kept) when the port's status cannot be read, which happens
// once the device is gone.
bool QueuedInput(HANDLE port, DWORD* queued) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(port, &errors, &status)) return false;
    *queued = status.cbInQue;
    return true;
}

// Waits for a pending read or write, at most waitMs: the timeouts set on
// the port should end it long before, but the monitor must never hang on a
// driver that ignores them. One still running is cancelled; false with
// *error when it failed, timed out, or could not even be cancelled
// (*stuck: its record is still the driver's and must not be used again).
bool Finish(HANDLE port, Overlapped& op, DWORD waitMs, DWORD* done, DWORD* error, bool* stuck) {
    *stuck = false;
    if (WaitForSingleObject(op.event.Get(), waitMs) != WAIT_OBJECT_0) {
        CancelIo(port);
        if (WaitForSingleObject(op.event.Get(), kCancelWaitMs) != WAIT_OBJECT_0) {
            *stuck = true;
            *error = ERROR_TIMEOUT;
            return false;
        }
        GetOverlappedResult(port, &op.record, done, FALSE);
        *error = ERROR_TIMEOUT;
        return false;
    }
    if (GetOverlappedResult(port, &op.record, done, FALSE)) return true;
    *error = GetLastError();
    return false;
}

// Hands everything the input queue holds to the callback, a read at a
// time. A failed read or status read (the device gone) closes the port.
void DrainInput(Session& s) {
    for (;;) {
        if (s.shutdown.load() || s.writes.HasWaiting()) return;
        std::unique_lock<std::mutex> lock(s.portLock);
        if (s.io->port == INVALID_HANDLE_VALUE) return;
        DWORD queued = 0;
        if (!QueuedInput(s.io->port, &queued)) {
            const DWORD error = GetLastError();
            lock.unlock();
            s.Fail("ReadFile()", error);
            return;
        }
        if (queued == 0) return;
        const DWORD want = std::min<DWORD>(queued, SerialPort::kReadChunkSize);
        DWORD got = 0;
        OVERLAPPED* op = s.io->readOp.Fresh();
        if (!ReadFile(s.io->port, s.readBuffer, want, &got, op)) {
            DWORD error = GetLastError();
            const char* step = "ReadFile()";
            bool stuck = false;  // a failed read closes the port in any case
            if (error == ERROR_IO_PENDING) {
                if (Finish(s.io->port, s.io->readOp, kOperationWaitMs, &got, &error, &stuck)) {
                    error = ERROR_SUCCESS;
                } else {
                    step = "GetOverlappedResults() in ReadFile()";
                }
            }
            if (error != ERROR_SUCCESS) {
                lock.unlock();
                s.Fail(step, error);
                return;
            }
        }
        lock.unlock();
        // A queue that claimed bytes the read did not find is not asked
        // again in a loop; the next wake-up looks once more.
        if (got == 0) return;
        if (s.callback != nullptr) s.callback(s.readBuffer, got);
    }
}

// Writes the oldest queued command, after discarding unread input where
// DiscardsInputFirst says so; only the input side, as in the POSIX engine, so
// a previous command still in the driver is not dropped.
void SendPending(Session& s) {
    unsigned ticket = 0;
    const unsigned length = s.writes.Pop(s.writeScratch, &ticket);
    if (length == 0) return;

    const char* failedStep = nullptr;
    DWORD failure = ERROR_SUCCESS;
    bool stuck = false;
    {
        std::lock_guard<std::mutex> lock(s.portLock);
        if (s.io->port == INVALID_HANDLE_VALUE) {
            s.writes.Done(ticket, false);
            return;
        }
        if (DiscardsInputFirst(s.writeScratch, length)) PurgeComm(s.io->port, PURGE_RXCLEAR);
        DWORD written = 0;
        OVERLAPPED* op = s.io->writeOp.Fresh();
        if (!WriteFile(s.io->port, s.writeScratch, length, &written, op)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                failedStep = "WriteFile()";
                failure = error;
            } else if (!Finish(s.io->port, s.io->writeOp, kOperationWaitMs, &written, &failure,
                               &stuck)) {
                failedStep = "GetOverlappedResults() in WriteFile()";
            }
        }
        if (failedStep == nullptr && written != length) {
            // The write timed out with part of the command still unsent.
            failedStep = "GetOverlappedResults() in WriteFile()";
            failure = ERROR_TIMEOUT;
        }
    }
    s.writes.Done(ticket, failedStep == nullptr);
    // The port stays open after a failed write; the machine may answer the
    // next command, and a device that is gone shows at the next status read.
    // A write the driver neither finishes nor gives up is the end of the
    // port: its record cannot be used for the next one.
    if (stuck) {
        s.Fail(failedStep, failure);
    } else if (failedStep != nullptr) {
        s.Report(failedStep, failure);
    }
}

// A comm-event wait still pending when the monitor ends is cancelled, and
// its end waited for (bounded), so the driver never completes it into a
// record the Session no longer has.
void CancelPendingWait(Session& s, bool pending) {
    if (!pending) return;
    {
        std::lock_guard<std::mutex> lock(s.portLock);
        // A port closed after a failure had its operations cancelled by
        // the close.
        if (s.io->port != INVALID_HANDLE_VALUE) CancelIo(s.io->port);
    }
    WaitForSingleObject(s.io->waitOp.event.Get(), kCancelWaitMs);
}

// The monitor thread: wakes on shutdown, then a queued write, then received
// bytes, in that order of priority, and ends every wake-up by draining the
// input.
void MonitorLoop(std::shared_ptr<Session> session) {
    Session& s = *session;
    {
        std::lock_guard<std::mutex> lock(s.portLock);
        if (s.io->port != INVALID_HANDLE_VALUE) PurgeComm(s.io->port, PURGE_RXCLEAR);
    }
    s.Running();

    bool waitPending = false;
    DWORD eventMask = 0;
    for (;;) {
        StarveForTesting(s);
        if (s.shutdown.load()) break;
        HANDLE port = INVALID_HANDLE_VALUE;
        {
            std::lock_guard<std::mutex> lock(s.portLock);
            port = s.io->port;
        }
        if (port == INVALID_HANDLE_VALUE) {
            // The port was closed after a read failure.
            s.Report("WaitCommEvent()", ERROR_INVALID_HANDLE);
            break;
        }
        if (s.writes.HasWaiting()) {
            SendPending(s);
            DrainInput(s);
            continue;
        }

        bool completedAtOnce = false;
        if (!waitPending) {
            if (WaitCommEvent(port, &eventMask, s.io->waitOp.Fresh())) {
                completedAtOnce = true;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                waitPending = true;
            } else {
                s.Fail("WaitCommEvent()", GetLastError());
                break;
            }
        }
        // The wait is armed before the queue is looked at, so bytes that
        // came before it are seen here and bytes that come after end it.
        DWORD queued = 0;
        if (!QueuedInput(port, &queued)) {
            s.Fail("WaitCommEvent()", GetLastError());
            break;
        }
        if (queued > 0) {
            DrainInput(s);
            continue;
        }

        // Nothing to read: sleep until a write or shutdown is asked for, or
        // the wait ends. A wait that finished at once without input is not
        // started again at once: a short nap keeps such a driver from
        // making the monitor spin.
        HANDLE list[2] = {s.io->wake.Get(), s.io->waitOp.event.Get()};
        const DWORD woken = WaitForMultipleObjects(waitPending ? 2 : 1, list, FALSE,
                                                   completedAtOnce ? 1 : INFINITE);
        if (woken == WAIT_OBJECT_0) {
            continue;  // the flags at the top say why
        } else if (woken == WAIT_OBJECT_0 + 1) {
            // Its result is not looked at: the queue count decides.
            DWORD unused = 0;
            GetOverlappedResult(port, &s.io->waitOp.record, &unused, FALSE);
            waitPending = false;
        } else if (woken == WAIT_FAILED) {
            s.Fail("WaitCommEvent()", GetLastError());
            break;
        }
    }
    CancelPendingWait(s, waitPending);
    s.Finished();
}

}  // namespace

void RunMonitor(std::shared_ptr<SerialPort::Session> session) { MonitorLoop(std::move(session)); }

// At process exit Windows has already ended the monitor thread without
// letting it say so; only a thread that still exists (the library unloaded
// while connected) is waited for, bounded, and it is let go, never joined:
// the loader lock held at unload keeps a thread from finishing its exit.
SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> lock(apiLock_);
    if (!session_) return;
    std::shared_ptr<Session> s = std::move(session_);
    s->shutdown.store(true);
    s->writes.Close();
    WakeMonitor(*s);
    if (!monitor_.joinable()) return;
    HANDLE thread = pthread_gethandle(monitor_.native_handle());
    if (thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        std::unique_lock<std::mutex> wait(s->endLock);
        s->endSignal.wait_for(wait, std::chrono::milliseconds(kStopWaitMs),
                              [&] { return s->ended.load(); });
    }
    monitor_.detach();
}

// The port's device is \\.\COMn: the prefix reaches COM10 and above, which
// the bare name does not.
int SerialPort::Open(ReceiveCallback callback, int portNumber) {
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\COM%d", portNumber);
    return OpenDevice(callback, portNumber, path);
}

int SerialPort::OpenPath(const std::string& devicePath, int portNumber, std::string* report) {
    // No sharing: a second program cannot open the machine's port.
    HANDLE port = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return 0;
    // Only a serial port is a port: a file or pipe in its place is closed
    // again before anything is written to it.
    if (GetFileType(port) != FILE_TYPE_CHAR) {
        CloseHandle(port);
        return 0;
    }

    auto session = std::make_shared<Session>(portNumber, callback_, std::make_unique<PortIo>());
    PortIo& io = *session->io;
    io.port = port;
    // Configuration steps in the order and under the names operators know.
    // The first failure is reported and the rest skipped; the port stays
    // open with whatever settings it took.
    const char* step = nullptr;
    COMMTIMEOUTS timeouts = LinkTimeouts();
    DCB line = {};
    line.DCBlength = sizeof line;
    if (!SetCommTimeouts(port, &timeouts)) {
        step = "SetCommTimeouts()";
    } else if (!SetCommMask(port, EV_RXCHAR) || io.wake.Get() == nullptr ||
               io.waitOp.event.Get() == nullptr || io.readOp.event.Get() == nullptr ||
               io.writeOp.event.Get() == nullptr) {
        step = "SetCommMask()";
    } else if (!GetCommState(port, &line)) {
        step = "GetCommState()";
    } else {
        line.fDtrControl = DTR_CONTROL_ENABLE;
        line.fRtsControl = RTS_CONTROL_ENABLE;
        if (!BuildCommDCBA("baud=115200 parity=N data=8 stop=1", &line)) {
            step = "BuildCommDCB()";
        } else if (!SetCommState(port, &line)) {
            step = "SetCommState()";
        }
    }
    if (step != nullptr) {
        *report = FormatFailureReport(step, static_cast<int>(GetLastError()), portNumber);
    }
    PurgeComm(port, PURGE_RXCLEAR);
    session_ = std::move(session);
    return 1;
}

}  // namespace tallylink
