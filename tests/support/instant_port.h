// A port whose machine answers inside the write, on the caller's thread:
// the base of in-process machines that reply to each command at once (a
// benchmark's, a fuzz target's). A subclass reads the command with
// CommandOf in its QueueWrite and hands its reply, in as many pieces as it
// likes, to Deliver, as the serial engine's monitor hands on what it reads.
#pragma once

#include <algorithm>
#include <cstddef>

#include "link/frame_protocol.h"
#include "link/port_backend.h"

namespace tallytest {

class InstantPort : public tallylink::PortBackend {
  public:
    int Open(tallylink::ReceiveCallback callback, int) override {
        callback_ = callback;
        return 1;
    }
    int StartMonitor() override {
        started_ = true;
        return 1;
    }
    bool IsStarted() const override { return started_; }
    int Close() override {
        started_ = false;
        return 1;
    }

  protected:
    // The command in the first four bytes written (zeros past a short write).
    static tallylink::Command CommandOf(const unsigned char* bytes, unsigned count) {
        tallylink::Command command{};
        std::copy(bytes, bytes + std::min<unsigned>(count, 4), command.begin());
        return command;
    }
    // Received bytes, to the library's receive path.
    void Deliver(const unsigned char* bytes, std::size_t count) const {
        if (callback_ != nullptr) callback_(bytes, static_cast<unsigned>(count));
    }

  private:
    tallylink::ReceiveCallback callback_ = nullptr;
    bool started_ = false;
};

}  // namespace tallytest
