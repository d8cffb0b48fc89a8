// The two clocks a capture reads: a monotonic one that times the ticks (when
// the machine counts as gone, when a reconnect or a day log retry is due),
// and the local wall clock that stamps records, day log lines and pane lines.
// The session is handed one, so tests can set both: a tick two seconds later
// is one call, not two seconds of waiting. The program's is the window's
// clock seam (app/window), a test's a clock it sets.
#pragma once

#include <chrono>
#include <ctime>

class CaptureClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~CaptureClock() = default;
    // Monotonic: never goes back, also when the wall clock is set.
    virtual TimePoint Now() = 0;
    // The local date and time of the stamps.
    virtual std::tm LocalTime() = 0;
};
