// The four calls the program makes into the device library (the interface
// is the session's, app/session/device_calls.h), behind a seam so that tests
// can stand in for the machine. The default calls the real
// exports of libtallylink.
//
//   FakeDevice device;                        // a test's own DeviceCalls
//   ScopedSeam<DeviceCalls> seam(&device);
#pragma once

#include "app/session/device_calls.h"
#include "framework/seams.h"

template <>
DeviceCalls& Seam<DeviceCalls>::Default();

inline DeviceCalls& Device() { return Seam<DeviceCalls>::Get(); }

// How far the library's fetch under way has come (GetDov_Oz_Er_Progress);
// false when none is paging the machine. Not behind the seam: a stand-in
// machine answers at once and has nothing to report.
bool FetchProgress(unsigned* received, unsigned* announced);

// The spreadsheet server the Excel export talks to needs no seam of its
// own: the automation runtime creates servers by ProgID from its registry
// (automation/com_runtime.h), and tests register theirs there
// (automation::RecordingServer, ScopedServerRegistration).
