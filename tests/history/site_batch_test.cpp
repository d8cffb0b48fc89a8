// Reading a batch from a history that keeps growing between the reads:
// nothing may be sent past a row one of the reads missed, or the site's
// highest sequence would pass over that row for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/site_sender.h"

namespace {

// A history whose rows become visible in sequence order (as commits of one
// writer do): read number i (events, records, events) sees the first
// visible[i] rows.
class GrowingSource : public HistorySource {
  public:
    GrowingSource(std::string rows, std::vector<std::size_t> visible)
        : rows_(std::move(rows)), visible_(std::move(visible)) {}
    std::vector<HistoryRecord> RecordsAfter(std::int64_t after, std::size_t limit) override {
        std::vector<HistoryRecord> out;
        const std::size_t seen = Seen();
        for (std::size_t i = 0; i < seen && out.size() < limit; ++i) {
            if (rows_[i] == 'r' && Sequence(i) > after) {
                out.emplace_back();
                out.back().sequence = Sequence(i);
            }
        }
        return out;
    }
    std::vector<HistoryEvent> EventsAfter(std::int64_t after, std::size_t limit) override {
        std::vector<HistoryEvent> out;
        const std::size_t seen = Seen();
        for (std::size_t i = 0; i < seen && out.size() < limit; ++i) {
            if (rows_[i] == 'e' && Sequence(i) > after) {
                out.emplace_back();
                out.back().sequence = Sequence(i);
            }
        }
        return out;
    }

  private:
    static std::int64_t Sequence(std::size_t i) { return static_cast<std::int64_t>(i) + 1; }
    std::size_t Seen() { return reads_ < visible_.size() ? visible_[reads_++] : rows_.size(); }
    std::string rows_;  // 'r' a record, 'e' an event, in sequence order from 1
    std::vector<std::size_t> visible_;
    std::size_t reads_ = 0;
};

std::string Sent(const SiteBatch& batch) {
    std::vector<std::int64_t> sequences;
    for (const HistoryRecord& r : batch.records) sequences.push_back(r.sequence);
    for (const HistoryEvent& e : batch.events) sequences.push_back(e.sequence);
    std::sort(sequences.begin(), sequences.end());
    std::string text;
    for (std::int64_t s : sequences) text += std::to_string(s) + " ";
    return text + "through " + std::to_string(batch.through) + (batch.moreWaiting ? " more" : "");
}

TEST(ReadSiteBatch, SendsOnlyWhatEveryReadSawCompletely) {
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::size_t> visible;  // rows seen by the three reads
        std::size_t limit;
        std::int64_t after;
        std::string sent;
    };
    const Case cases[] = {
        {"nothing new", "rre", {3, 3, 3}, 10, 3, "through 3"},
        {"a still history", "errre", {5, 5, 5}, 10, 0, "1 2 3 4 5 through 5"},
        {"an event and a record stored after the first events read",
         "rrer",
         {2, 4, 4},
         10,
         0,
         "1 2 3 4 through 4"},
        {"an event stored after the records read", "rre", {2, 2, 3}, 10, 0, "1 2 through 2 more"},
        {"only an event, seen by the last read alone", "e", {0, 0, 1}, 10, 0, "through 0 more"},
        {"records cut at the limit, events beyond them",
         "rrrrre",
         {6, 6, 6},
         2,
         0,
         "1 2 through 2 more"},
        {"events cut at the limit, records beyond them",
         "eeerr",
         {5, 5, 5},
         2,
         0,
         "1 2 through 2 more"},
        {"after a part the site holds", "rrerre", {6, 6, 6}, 10, 3, "4 5 6 through 6"},
    };
    for (const Case& c : cases) {
        GrowingSource source(c.rows, c.visible);
        EXPECT_EQ(Sent(ReadSiteBatch(source, c.after, c.limit)), c.sent) << c.what;
    }
}

}  // namespace
