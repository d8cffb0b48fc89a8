// The seam between the device API and the byte transport under it.
//
// The device API needs five operations of a serial engine and one of the
// port discovery; the real serial engine and discovery provide them, and
// tests supply their own so the protocol can run without a serial port.
#pragma once

namespace tallylink {

// Called on the transport's own thread with each received chunk
// (1 to 1024 bytes), and once with (nullptr, 0) when that thread ends on its
// own because the device is gone. The result is ignored.
using ReceiveCallback = int (*)(const unsigned char* bytes, unsigned count);

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // Opens and configures port COMn; a null callback keeps the previous one.
    // 1 when the port opened, else 0.
    virtual int Open(ReceiveCallback callback, int portNumber) = 0;
    // Starts the thread that owns the port's I/O; 1 when it started.
    virtual int StartMonitor() = 0;
    // Whether the monitor was started and not closed since.
    virtual bool IsStarted() const = 0;
    // Stops the monitor and closes the port. Always 1.
    virtual int Close() = 0;
    // Hands bytes to the monitor thread for writing and returns at once with
    // a ticket for them (nonzero), or 0 when nothing will ever write them.
    // Unread input is discarded right before they go out. A write queued
    // before the previous one was written waits its turn; none is dropped.
    virtual unsigned QueueWrite(const unsigned char* bytes, unsigned count) = 0;
    // Takes back a queued write that has not started to go out; true when it
    // was taken back and so will never be written.
    virtual bool WithdrawWrite(unsigned /*ticket*/) { return false; }
    // Waits up to timeoutMs until the write with this ticket went out; true
    // when it was written whole.
    virtual bool WaitWritten(unsigned /*ticket*/, int /*timeoutMs*/) { return true; }
    // Whether the monitor thread still runs: false before it started, after
    // Close, and once it ended because the device went away.
    virtual bool IsLinkAlive() const { return IsStarted(); }
};

// Fills the caller's 8-byte buffer with the machine's port name ("COM7")
// and returns 1, or returns 0 and leaves the buffer alone.
using PortFinder = int (*)(char* name);

// The process-wide serial engine (serial_port.cpp).
PortBackend& DefaultPortBackend();

// Port discovery (port_discovery.cpp).
int FindDevicePort(char* name);
int PortNumberFromName(const char* name);

}  // namespace tallylink
