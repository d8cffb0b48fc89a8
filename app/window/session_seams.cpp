/*
 * Looks up the clock seam, or Device(), afresh on every call instead of keeping it. A seam
 * replaced later is therefore reached by the next call.
 */
#include "app/window/session_seams.h"

#include "app/window/device_calls.h"
#include "framework/seams.h"

CaptureClock::TimePoint SeamCaptureClock::Now() { return Seam<Clock>::Get().Monotonic(); }

std::tm SeamCaptureClock::LocalTime() { return LocalNow(); }

// Each device call passes its return code and out-parameters through unchanged, with no check or
// retry here.
int SeamDeviceCalls::ConnectDov_Oz_Er() { return Device().ConnectDov_Oz_Er(); }

int SeamDeviceCalls::DisConnectDov_Oz_Er() { return Device().DisConnectDov_Oz_Er(); }

int SeamDeviceCalls::GetDov_Oz_Er_State(int* cardSum, int* recordCount) {
    return Device().GetDov_Oz_Er_State(cardSum, recordCount);
}

int SeamDeviceCalls::GetDov_Oz_Er_Record(unsigned* count, int* values) {
    return Device().GetDov_Oz_Er_Record(count, values);
}
