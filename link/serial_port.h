// The serial engine: opens the machine's port, and one monitor thread per
// opening owns all I/O on it, writing queued commands and handing received
// bytes to the receive callback as they arrive.
//
// Everything one opening needs lives in a Session shared by the engine and
// its monitor thread. A monitor thread that cannot be stopped in time (it is
// blocked in a failure report the host shows) is let go with its Session,
// and the engine goes on without waiting for it; no thread is ever killed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/port_backend.h"

namespace tallylink {

class SerialPort : public PortBackend {
  public:
    // A chunk handed to the receive callback holds at most this many bytes.
    static constexpr unsigned kReadChunkSize = 1024;
    // How long QueueWrite waits for room in a full queue (never once the
    // monitor thread has ended).
    static constexpr int kQueueWaitMs = 1000;
    // How long closing waits for queued commands (a clear above all) to go
    // out before it stops the monitor thread.
    static constexpr int kCloseFlushMs = 250;
    // How long closing waits for the monitor thread to end; for one whose
    // device is gone (it is only showing its failure report), not as long.
    static constexpr int kStopWaitMs = 1000;
    static constexpr int kDeadStopWaitMs = 50;

    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device of present port COMn: the entry discovery matched
    // last when it carries this number, else the first present port with it
    // (see port_sources.h).
    int Open(ReceiveCallback callback, int portNumber) override;
    // Opens devicePath and reports failures under portNumber. Open in all
    // but the look-up; tests use it to open a pseudo-terminal directly.
    int OpenDevice(ReceiveCallback callback, int portNumber, const std::string& devicePath);
    int StartMonitor() override;
    bool IsStarted() const override;
    int Close() override;
    unsigned QueueWrite(const unsigned char* bytes, unsigned count) override;
    bool WithdrawWrite(unsigned ticket) override;
    bool WaitWritten(unsigned ticket, int timeoutMs) override;
    bool IsLinkAlive() const override;

    // Whether a monitor thread of the current opening runs.
    bool IsMonitorAlive() const;

    struct Session;

  private:
    int OpenPath(const std::string& devicePath, int portNumber, std::string* report);
    void StopSession();
    std::shared_ptr<Session> CurrentSession() const;

    mutable std::mutex apiLock_;
    std::shared_ptr<Session> session_;
    std::thread monitor_;
    ReceiveCallback callback_ = nullptr;
    std::atomic<bool> started_{false};
};

}  // namespace tallylink
