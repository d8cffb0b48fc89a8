// The machine as the program sees it through the four device calls, for
// the program's tests and benchmarks. Its store of records and its counters
// are the simulator's machine (tallysim::Machine), fetched as the library
// fetches: every stored record at once, then a clear, handed out at most a
// buffer's worth a call. Beyond what a machine does, a test may script the
// library's answers (values no machine stores, a count larger than the
// buffer), make the machine silent, or pass the calls on to the real
// library; every call is counted either way.
//
//   tallytest::FakeDevice device;
//   ScopedSeam<DeviceCalls> seam(&device);
//   device.connectResult = 1;
//   device.machine.AddRecord(120);
//
//   tallytest::FakeDevice counting{Device()};  // the real calls, counted
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "app/session/device_calls.h"
#include "sim/machine.h"

namespace tallytest {

class FakeDevice : public DeviceCalls {
  public:
    // Values one record call hands out: the program's fetch buffer.
    static constexpr unsigned kBufferValues = 20000;

    // The machine behind the state and record calls.
    tallysim::Machine machine;
    // What ConnectDov_Oz_Er answers.
    int connectResult = 0;
    // False: the machine does not answer; the state and record calls fail
    // (0) and leave their arguments alone.
    bool answers = true;
    // The library's next answers to the record call, one a call, taken
    // before the machine is asked. At most kBufferValues values are copied
    // while the count says the batch's full size, so a test can hand over
    // more than the buffer holds.
    std::deque<std::vector<int>> batches;

    int connects = 0;
    int disconnects = 0;
    int stateCalls = 0;
    int recordCalls = 0;
    // The longest any connect, disconnect or record call took.
    std::chrono::milliseconds longestCall{0};

    FakeDevice() = default;
    // Every call goes to real instead (the library's exports, taken before
    // the test installs this one), still counted and timed.
    explicit FakeDevice(DeviceCalls& real) : real_(&real) {}

    int ConnectDov_Oz_Er() override;
    int DisConnectDov_Oz_Er() override;
    int GetDov_Oz_Er_State(int* cardSum, int* recordCount) override;
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override;

  private:
    template <typename Call>
    int Timed(Call call);
    int FetchFromMachine(unsigned* count, int* values);

    DeviceCalls* real_ = nullptr;
    // Fetched from the machine (and cleared there) but not handed out yet.
    std::deque<int> held_;
};

}  // namespace tallytest
