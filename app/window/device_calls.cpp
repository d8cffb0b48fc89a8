/*
 * Routes the seam's default device calls straight to the library's exports, and reads a fetch's
 * progress from the library directly.
 */
#include "app/window/device_calls.h"

#include "link/tallylink.h"

namespace {

class RealDevice : public DeviceCalls {
  public:
    int ConnectDov_Oz_Er() override { return ::ConnectDov_Oz_Er(); }
    int DisConnectDov_Oz_Er() override { return ::DisConnectDov_Oz_Er(); }
    int GetDov_Oz_Er_State(int* cardSum, int* recordCount) override {
        return ::GetDov_Oz_Er_State(cardSum, recordCount);
    }
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override {
        return ::GetDov_Oz_Er_Record(count, values);
    }
};

}  // namespace

template <>
DeviceCalls& Seam<DeviceCalls>::Default() {
    // A function-local static: one real device, built on first use and shared by every caller of
    // the default.
    static RealDevice real;
    return real;
}

bool FetchProgress(unsigned* received, unsigned* announced) {
    return ::GetDov_Oz_Er_Progress(received, announced) == 1;
}
