// What the record history keeps of each record and of each batch event, as
// plain data: the station's own database stores these rows, and a site
// database receives them in the order of their sequence. Widget-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One record as it was taken in, with what the window showed beside it.
struct HistoryRecord {
    // The station's own order of everything it stored (records and events
    // share it): strictly increasing, never reused, so a receiver that
    // knows the highest sequence it holds knows what it still lacks.
    std::int64_t sequence = 0;
    std::string station;            // host name of the counting station
    std::int32_t recordNumber = 0;  // the list's NUMBER
    std::int32_t quantity = 0;      // cards counted (a test record counts 100)
    std::string quantityText;       // the list's QUANTITY as shown ("10012")
    std::int32_t runningSum = 0;    // the list's SUM
    std::string operatorName;
    std::string customer;
    std::string batch;
    std::string boxCount;
    std::string boxNum;
    std::string recordedAt;          // local time "yyyy-mm-dd hh:mm:ss", as listed
    std::int64_t recordedAtUtc = 0;  // the same instant, seconds since 1970 UTC
    bool testRecord = false;         // made up by TEST-ADD, not counted
    bool specialMerge = false;       // a doubled pair merged into this record
    std::int64_t captureId = 0;      // the capture (START_CAPTURE .. stop) it came in
};

// A batch header or end as the day log writes it.
struct HistoryEvent {
    enum class Kind { kBatchStart, kBatchEnd };
    std::int64_t sequence = 0;  // shares the records' sequence
    std::string station;
    Kind kind = Kind::kBatchStart;
    std::string operatorName;
    std::string customer;
    std::string batch;
    std::int32_t records = 0;  // at an end: records and cards of the batch
    std::int32_t cards = 0;
    std::string recordedAt;
    std::int64_t recordedAtUtc = 0;
    std::int64_t captureId = 0;
};

// Who the station is at the site (history/station_identity.h): its
// identifier, and the key its rows up to formerThrough were sent under
// before it had this identifier ("" for none).
struct StationIdentity {
    std::string id;
    std::string formerKey;
    std::int64_t formerThrough = 0;
    // The key of the row of sequence at the site.
    const std::string& KeyOf(std::int64_t sequence) const {
        return !formerKey.empty() && sequence <= formerThrough ? formerKey : id;
    }
};

// What a sender reads from the station's history: everything stored after
// a sequence, oldest first, at most `limit` rows of each kind.
class HistorySource {
  public:
    virtual ~HistorySource() = default;
    // The history's identity; an empty id when it has none (or it cannot
    // be read).
    virtual StationIdentity Identity() { return {}; }
    virtual std::vector<HistoryRecord> RecordsAfter(std::int64_t sequence, std::size_t limit) = 0;
    virtual std::vector<HistoryEvent> EventsAfter(std::int64_t sequence, std::size_t limit) = 0;
};
