#include "app/session/fetch_block.h"

#include <ctime>

#include "app/day_log.h"
#include "app/time_text.h"

namespace {

bool SameSecond(const std::tm& a, const std::tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

}  // namespace

FetchBlock PrepareFetchBlock(const std::vector<int>& values, RecordCounters counters,
                             const std::string& operatorText, bool logReadValues,
                             CaptureClock& clock) {
    FetchBlock block;
    block.records.reserve(values.size());
    // A line is about 20 bytes; one growth of a buffer of megabytes costs a
    // copy of all of it.
    block.logLines.reserve(values.size() * (logReadValues ? 48 : 24));
    // Tens of thousands of records are stamped within the same second or
    // two: the stamp is formatted again only when the second changes.
    std::tm stampedAt{};
    std::string stamp;
    bool stamped = false;
    for (const int value : values) {
        const std::tm now = clock.LocalTime();
        if (!stamped || !SameSecond(now, stampedAt)) {
            stamp = CurrentTimeString(now);
            stampedAt = now;
            stamped = true;
        }
        Record record = RecordBook::Counted(counters, value, operatorText, stamp);
        const std::string line = DayLogValueLine(now, record.quantity);
        if (logReadValues) block.logLines += line;
        block.logLines += line;
        block.records.push_back(std::move(record));
    }
    block.counters = counters;
    return block;
}
