// The station's record history as the capture session keeps it: the store
// behind the session's RecordHistory, adding the station's host name to
// each row, the records and cards of a batch to its end, and retrying what
// waits at most every two seconds (the first try also takes in a journal an
// earlier run left, before any fetch).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/session/record_history.h"
#include "history/history_store.h"

namespace history {

class StationHistory : public RecordHistory {
  public:
    // station: the host name (StationName()) unless a test sets one.
    StationHistory(HistoryStore& store, std::string station);

    std::string KeepRecords(std::vector<HistoryRecord> records) override;
    std::string KeepEvent(HistoryEvent event) override;
    std::string Retry() override;

  private:
    HistoryStore& store_;
    const std::string station_;
    // The records and cards taken in since the batch header of captureId_.
    std::int64_t captureId_ = 0;
    std::int32_t batchRecords_ = 0;
    std::int64_t batchCards_ = 0;
    std::chrono::steady_clock::time_point lastRetry_{};
    bool journalChecked_ = false;
};

// This machine's host name ("" when it has none).
std::string StationName();

}  // namespace history
