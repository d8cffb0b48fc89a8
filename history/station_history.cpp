#include "history/station_history.h"

#include <unistd.h>

#include <utility>

namespace history {

namespace {

// A locked or full database is not tried at every capture tick: each try
// may wait the busy timeout.
constexpr std::chrono::seconds kRetryInterval{2};

}  // namespace

std::string StationName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

StationHistory::StationHistory(HistoryStore& store, std::string station)
    : store_(store), station_(std::move(station)) {}

std::string StationHistory::KeepRecords(std::vector<HistoryRecord> records) {
    std::vector<HistoryEntry> entries;
    entries.reserve(records.size());
    for (HistoryRecord& r : records) {
        r.station = station_;
        if (r.captureId != 0 && r.captureId == captureId_) {
            ++batchRecords_;
            batchCards_ += r.quantity;
        }
        entries.emplace_back(std::move(r));
    }
    return store_.Store(std::move(entries));
}

std::string StationHistory::KeepEvent(HistoryEvent event) {
    event.station = station_;
    if (event.kind == HistoryEvent::Kind::kBatchStart) {
        captureId_ = event.captureId;
        batchRecords_ = 0;
        batchCards_ = 0;
    } else if (event.captureId == captureId_) {
        event.records = batchRecords_;
        event.cards = static_cast<std::int32_t>(batchCards_);
    }
    std::vector<HistoryEntry> entries;
    entries.emplace_back(std::move(event));
    return store_.Store(std::move(entries));
}

std::string StationHistory::Retry() {
    // Entries an earlier run could only journal go in at the first try, not
    // only with the first fetch.
    const bool journal = !journalChecked_ && store_.JournalWaits();
    journalChecked_ = true;
    if (store_.Waiting() == 0 && !journal) return std::string();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRetry_ < kRetryInterval) return std::string();
    lastRetry_ = now;
    return store_.Retry();
}

}  // namespace history
