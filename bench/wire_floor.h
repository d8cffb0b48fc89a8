// What a fetch of N records costs the 115200-baud line itself: every reply
// and command byte at 10 bit times, with no silence anywhere. The yardstick
// of the fetch benchmarks on Linux (bench/sim) and under wine (bench/win32).
#pragma once

struct WireFloor {
    unsigned exchanges = 0;  // the state exchange and the page exchanges
    unsigned replyBytes = 0;
    unsigned commandBytes = 0;  // every command, the closing clear included
    double seconds = 0;         // replies and commands
    double replySeconds = 0;    // replies only
};

inline WireFloor WireFloorFor(unsigned records) {
    constexpr double kByteSeconds = 10.0 / 115200.0;
    constexpr unsigned kPageValues = 55;
    WireFloor w;
    // Paging ends at the first page of fewer than 55 values: an empty one
    // after a multiple of 55. The clear follows the last page.
    const unsigned pages = records / kPageValues + 1;
    w.exchanges = 1 + pages;
    w.replyBytes = 15;  // state frame
    for (unsigned p = 0; p < pages; ++p) {
        const unsigned values = p + 1 < pages ? kPageValues : records % kPageValues;
        w.replyBytes += 4 + 4 + 2 * values + 1;
    }
    w.commandBytes = 4 * w.exchanges + 4;
    w.seconds = (w.replyBytes + w.commandBytes) * kByteSeconds;
    w.replySeconds = w.replyBytes * kByteSeconds;
    return w;
}
