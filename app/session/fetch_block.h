// A fetch's records made ready before they are shown: numbered and summed on
// from the book's counters, stamped, and their day log lines laid out in one
// buffer. It reads only what it is handed (and the clock), so the capture
// session makes it on a worker while the window's loop keeps running; the
// book then takes the records in one go.
#pragma once

#include <string>
#include <vector>

#include "app/record_book.h"
#include "app/session/capture_clock.h"

struct FetchBlock {
    // Oldest first, as RecordBook::PutPrepared takes them.
    std::vector<Record> records;
    // The counters after the last record.
    RecordCounters counters;
    // The day log lines of the records, in order.
    std::string logLines;
};

// values are the fetch's quantities (doubled pairs already merged), counted
// on from `counters`. Each record is stamped with its own reading of the
// clock; its day log line carries the same time. logReadValues (a capture
// tick's fetch) writes each quantity's line twice, as it was read and as it
// was numbered.
FetchBlock PrepareFetchBlock(const std::vector<int>& values, RecordCounters counters,
                             const std::string& operatorText, bool logReadValues,
                             CaptureClock& clock);
