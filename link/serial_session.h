// One opening of the serial engine: what the engine (on the caller's thread)
// and its monitor thread share, the same on every platform. The open port
// itself and what wakes the monitor are the platform's (PortIo, defined by
// serial_port.cpp on POSIX and win32/serial_port_win32.cpp on Windows), and
// so are the few operations declared at the end, which the shared engine
// code in serial_session.cpp calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "link/serial_port.h"
#include "link/write_queue.h"

namespace tallylink {

// The platform's open port and its wake-up.
struct PortIo;

struct SerialPort::Session {
    // Both defined with PortIo; the destructor closes the port.
    Session(int number, ReceiveCallback receive, std::unique_ptr<PortIo> portIo);
    ~Session();

    // A report from the monitor thread. Once closing has begun nobody waits
    // for the port any more, so later failures are not shown. error is an
    // errno on POSIX, a GetLastError code on Windows.
    void Report(const char* step, int error);

    // The device is gone. Said before the failure report goes up: the host
    // shows the report in a box that may stay open a long while, and
    // meanwhile its calls must fail at once instead of each waiting for a
    // reply that cannot come.
    void MarkDead();

    // The port failed for good: closed first, so the device is free for the
    // machine's return, then marked dead, then reported.
    void Fail(const char* step, int error);

    // The monitor thread's first and last words: from Running on, every byte
    // the machine sends reaches the callback; after Finished nothing more is
    // written, waiters return, and a monitor that ended on its own has
    // marked the link dead.
    void Running();
    void Finished();

    const int portNumber;
    const ReceiveCallback callback;
    const std::unique_ptr<PortIo> io;

    // Held around every group of port calls; only the monitor thread closes
    // the port while it runs, and it does so under this lock.
    std::mutex portLock;
    WriteQueue writes;

    std::atomic<bool> shutdown{false};
    std::atomic<bool> alive{false};
    std::atomic<bool> dead{false};
    std::atomic<bool> ended{false};
    std::mutex endLock;
    std::condition_variable endSignal;

    unsigned char readBuffer[kReadChunkSize];
    unsigned char writeScratch[WriteQueue::kMaxWrite];
    // The last clear the monitor was held up by (StarveForTesting).
    unsigned starvedTicket = 0;
};

// Whether input not read by now is discarded before these bytes go out: it
// is before every command (it is stale: a reply to a command given up on, or
// noise) but the clear, which nothing answers and which may go out right
// behind a page command whose reply is already arriving.
bool DiscardsInputFirst(const unsigned char* bytes, unsigned length);

// A monitor thread that gets the processor late (a busy machine) may find
// a disconnect's shutdown already asked for when it wakes to write a clear.
// Tests make it so: on finding a clear queued, the monitor waits this long
// before it looks at anything (0, the default: not at all).
void SetClearHoldForTesting(unsigned ms);
// Called by the monitor at the top of each turn.
void StarveForTesting(SerialPort::Session& s);

// --- The platform's part -----------------------------------------------------

// The monitor thread's procedure.
void RunMonitor(std::shared_ptr<SerialPort::Session> session);
// Whether the opening has what the monitor needs to be woken.
bool CanWakeMonitor(const SerialPort::Session& s);
// Wakes the monitor thread (a queued write, or shutdown).
void WakeMonitor(SerialPort::Session& s);
// Closes the port, under portLock.
void ClosePort(SerialPort::Session& s);
// Frees what it can of the port of a monitor thread that was let go while
// still running (blocked in a failure report), without closing anything the
// thread may still use.
void ReleaseAbandonedPort(SerialPort::Session& s);

}  // namespace tallylink
