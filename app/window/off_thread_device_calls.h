// The capture session's device calls as the window makes them: each call
// runs on a thread of its own while the window's thread goes on with its
// events (painting, timers, a box's answer), so a fetch of 65535 records at
// the wire's speed never freezes the window. The session still makes one
// plain blocking call, and what the call hands back is taken in on the
// window's thread, in one go, after it returned: records arrive in one
// block, in order, as before.
//
// The window's thread first simply waits, kBlockingWaitMs at most: most
// calls are over by then, and nothing else runs in the middle of the handler
// that made them. Then it waits in an event loop of its own (painting,
// timers), without input until kSlowCallMs; a call still running then is
// slow: the watcher is told, so
// the window can disable what would start another call and show progress,
// and from then on the operator's input is taken. A tick that comes while a
// call is under way is the window's to skip (Busy()); a call made anyway is
// refused, as a call to a machine that does not answer.
#pragma once

#include <functional>

#include "app/session/device_calls.h"

class DeviceCallWatcher {
  public:
    virtual ~DeviceCallWatcher() = default;
    // The call has run for kSlowCallMs and is still running.
    virtual void DeviceCallSlow() = 0;
    // Every kProgressMs while a slow call runs.
    virtual void DeviceCallProgress() = 0;
    // The call returned; slow tells whether DeviceCallSlow came before.
    virtual void DeviceCallEnded(bool slow) = 0;
};

class OffThreadDeviceCalls : public DeviceCalls {
  public:
    static constexpr int kBlockingWaitMs = 20;
    static constexpr int kSlowCallMs = 100;
    static constexpr int kProgressMs = 50;

    OffThreadDeviceCalls(DeviceCalls& calls, DeviceCallWatcher& watcher)
        : calls_(calls), watcher_(watcher) {}

    // A call is under way: the window's thread is waiting for it.
    bool Busy() const { return busy_; }

    int ConnectDov_Oz_Er() override;
    int DisConnectDov_Oz_Er() override;
    int GetDov_Oz_Er_State(int* cardSum, int* recordCount) override;
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override;

  private:
    int Run(const std::function<int()>& call);

    DeviceCalls& calls_;
    DeviceCallWatcher& watcher_;
    bool busy_ = false;
};

// Whether the calling thread runs a device call for the window: a failure
// report made inside the call comes from it, and the call waits for it.
bool OnDeviceCallThread();

// Whether the window's thread is waiting for a device call right now.
bool DeviceCallUnderWay();
