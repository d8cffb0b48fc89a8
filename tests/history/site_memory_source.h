// A station's history held in memory, for the site sender's tests and
// benchmarks: rows are added as a capture would store them (one sequence
// for records and events, strictly increasing) and read from the sender's
// thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_record.h"

namespace tallytest {

class MemorySource : public HistorySource {
  public:
    explicit MemorySource(std::string station) : station_(std::move(station)) {}

    // The next row gets sequence last + 1, as a new history file numbers
    // above the ones before it.
    void NumberAfter(std::int64_t last) {
        std::lock_guard<std::mutex> hold(lock_);
        last_ = last;
    }
    // A record with fields that tell it apart; returns its sequence.
    std::int64_t AddRecord(std::int32_t quantity = 100) {
        std::lock_guard<std::mutex> hold(lock_);
        HistoryRecord r;
        r.sequence = ++last_;
        r.station = station_;
        r.recordNumber = static_cast<std::int32_t>(records_.size() + 1);
        r.quantity = quantity;
        r.quantityText = std::to_string(quantity);
        sum_ += quantity;
        r.runningSum = sum_;
        r.operatorName = "op";
        r.customer = "cust";
        r.batch = "B" + std::to_string(r.sequence / 1000);
        r.boxCount = "9";
        r.boxNum = std::to_string(r.recordNumber);
        r.recordedAtUtc = 1700000000 + r.sequence;
        r.recordedAt = "2023-11-14 22:13:20";
        records_.push_back(r);
        return r.sequence;
    }
    std::int64_t AddRecord(HistoryRecord r) {
        std::lock_guard<std::mutex> hold(lock_);
        r.sequence = ++last_;
        r.station = station_;
        records_.push_back(r);
        return r.sequence;
    }
    std::int64_t AddEvent(HistoryEvent::Kind kind, const std::string& batch) {
        std::lock_guard<std::mutex> hold(lock_);
        HistoryEvent e;
        e.sequence = ++last_;
        e.station = station_;
        e.kind = kind;
        e.batch = batch;
        e.recordedAtUtc = 1700000000 + e.sequence;
        events_.push_back(e);
        return e.sequence;
    }

    std::vector<HistoryRecord> RecordsAfter(std::int64_t sequence, std::size_t limit) override {
        Slow();
        std::lock_guard<std::mutex> hold(lock_);
        asked_.push_back(sequence);
        return After(records_, sequence, limit);
    }
    std::vector<HistoryEvent> EventsAfter(std::int64_t sequence, std::size_t limit) override {
        Slow();
        std::lock_guard<std::mutex> hold(lock_);
        return After(events_, sequence, limit);
    }

    // The sequences the sender asked records after, in order.
    std::vector<std::int64_t> asked() const {
        std::lock_guard<std::mutex> hold(lock_);
        return asked_;
    }
    std::int64_t last() const {
        std::lock_guard<std::mutex> hold(lock_);
        return last_;
    }
    // Every read takes this long (a history on a slow disk).
    void SetReadDelay(std::chrono::milliseconds delay) { delay_ = delay.count(); }

  private:
    template <typename Row>
    static std::vector<Row> After(const std::vector<Row>& rows, std::int64_t sequence,
                                  std::size_t limit) {
        auto first =
            std::upper_bound(rows.begin(), rows.end(), sequence,
                             [](std::int64_t s, const Row& row) { return s < row.sequence; });
        std::vector<Row> out;
        for (; first != rows.end() && out.size() < limit; ++first) out.push_back(*first);
        return out;
    }
    void Slow() const {
        if (delay_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_.load()));
    }

    const std::string station_;
    mutable std::mutex lock_;
    std::int64_t last_ = 0;
    std::int32_t sum_ = 0;
    std::vector<HistoryRecord> records_;
    std::vector<HistoryEvent> events_;
    std::vector<std::int64_t> asked_;
    std::atomic<long long> delay_{0};
};

}  // namespace tallytest
