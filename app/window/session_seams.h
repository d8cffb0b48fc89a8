// The capture session's clock and device calls as the program gives them:
// each call goes to the framework's seam (Seam<Clock>, Seam<DeviceCalls>) of
// that moment, so a test's ScopedSeam also reaches a window built before it.
#pragma once

#include "app/session/capture_clock.h"
#include "app/session/device_calls.h"

class SeamCaptureClock : public CaptureClock {
  public:
    TimePoint Now() override;
    std::tm LocalTime() override;
};

class SeamDeviceCalls : public DeviceCalls {
  public:
    int ConnectDov_Oz_Er() override;
    int DisConnectDov_Oz_Er() override;
    int GetDov_Oz_Er_State(int* cardSum, int* recordCount) override;
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override;
};
