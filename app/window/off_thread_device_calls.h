// The capture session's device calls as the window makes them: each call
// runs on a thread of its own while the window's thread goes on with its
// events (painting, timers, a box's answer), so a fetch of 65535 records at
// the wire's speed never freezes the window. The session still makes one
// plain blocking call; what the call hands back is made ready aside
// (RunAside, the same way) and then shown on the window's thread in one go:
// records arrive in one block, in order, as before.
//
// The window's thread first simply waits, kBlockingWaitMs at most: most
// calls are over by then, and nothing else runs in the middle of the handler
// that made them. Calls one after the other in one handler share that wait,
// counted from when an event loop last ran. Then it waits in an event loop
// of its own (painting, timers), without input until kSlowCallMs; a call
// still running then is slow: the watcher is told, so the window can disable
// what would start another call and show progress, and from then on the
// operator's input is taken. A tick that comes while a call is under way is
// the window's to skip (Busy()); a call made anyway is refused, as a call to
// a machine that does not answer.
#pragma once

#include <QObject>
#include <chrono>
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

    // Runs work (which touches nothing the window reads or shows) the way a
    // call runs, counted as one for Busy() and the watcher's end, but never
    // slow: the window paints and runs its timers until the work is over and
    // takes no input meanwhile (it waits, and comes after), so nothing the
    // work was handed changes under it. Inside a call under way, the work
    // simply runs.
    void RunAside(const std::function<void()>& work);

  private:
    // mayTakeInput: the call becomes slow after kSlowCallMs (input is taken
    // from then on); without it, input waits until the call is over.
    int Run(const std::function<int()>& call, bool mayTakeInput = true);

    // When the window's thread began to hold its event loop up: the start of
    // the plain wait of the first call since the loop last ran.
    std::chrono::steady_clock::time_point HoldLoop();

    DeviceCalls& calls_;
    DeviceCallWatcher& watcher_;
    bool busy_ = false;
    bool holding_ = false;
    std::chrono::steady_clock::time_point holdStart_;
    // The context of the timer that ends a hold; its timers go with it.
    QObject loopTurns_;
};

// Whether the calling thread runs a device call for the window: a failure
// report made inside the call comes from it, and the call waits for it.
bool OnDeviceCallThread();

// Whether the window's thread is waiting for a device call right now.
bool DeviceCallUnderWay();
