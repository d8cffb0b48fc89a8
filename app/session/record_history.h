// Where a capture keeps what it takes in beyond the list: the session is
// handed one, as it is handed its clock and device calls. The program's is
// the station's history database (history/station_history.h); without one
// nothing is kept. Each call returns a note for the message pane when the
// history's state changed (it cannot store, or stores again), else an
// empty text.
#pragma once

#include <string>
#include <vector>

#include "history/history_record.h"

class RecordHistory {
  public:
    virtual ~RecordHistory() = default;
    // The records of one fetch (or TEST-ADD's one), oldest first, stored
    // as one transaction before the list shows them. The history adds the
    // station and the sequence.
    virtual std::string KeepRecords(std::vector<HistoryRecord> records) = 0;
    // A batch header or end, as the day log writes it.
    virtual std::string KeepEvent(HistoryEvent event) = 0;
    // What could not be stored, tried again now and then (each capture tick).
    virtual std::string Retry() = 0;
};
