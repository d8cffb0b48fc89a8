// A shorter reply timeout for the tests whose machine answers at once or not
// at all (the scripted machine on a thread, the simulator on a
// pseudo-terminal without a lateness of its own): a lost reply, a write-off
// or a line in doubt then costs a quarter of the library's real times, which
// all scale with the timeout (link/reply_channel.h). A quarter keeps the
// quiet a line in doubt needs (kSyncQuietMs scaled) above the settle time of
// a frame on the wire, as in the real library, and leaves a loaded machine
// (sanitizer builds, two cores shared) room to deliver a reply in time. A
// machine made late keeps the real times: delays that do not scale would eat
// the margin between its lateness and the link's times.
#pragma once

#include "link/device_api.h"

namespace tallytest {

constexpr unsigned kShortReplyTimeoutMs = tallylink::kReplyTimeoutMs / 4;

// Sets the short timeout for its lifetime; the library's own afterwards.
class ShortReplyTimeout {
  public:
    ShortReplyTimeout() { tallylink::SetReplyTimeoutForTesting(kShortReplyTimeoutMs); }
    ~ShortReplyTimeout() { tallylink::SetReplyTimeoutForTesting(0); }
    ShortReplyTimeout(const ShortReplyTimeout&) = delete;
    ShortReplyTimeout& operator=(const ShortReplyTimeout&) = delete;
};

}  // namespace tallytest
