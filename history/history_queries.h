// What the History window asks of a record history: a filtered selection
// of records, newest first, a page at a time, and its totals. An interface,
// so the station's own database and a site's server answer alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_record.h"

// Which records: by local day of their time stamp (both ends included) and
// by customer, batch and operator, each of which matches a field that holds
// the text anywhere, whatever the case of its letters ("b10" finds
// "LOT-B10-A": an operator remembers part of a batch name, seldom how it
// was typed), and by exact station (picked from the site's list). An empty
// text leaves that side open or that field free.
struct HistoryFilter {
    std::string fromDay;  // "yyyy-mm-dd"
    std::string toDay;
    std::string customer;
    std::string batch;
    std::string operatorName;
    std::string station;
};

// Records and cards of a group of records (key: its day, batch, operator or
// hour; for operator x batch the operator, with the batch in subKey), or of
// the whole selection (key empty).
struct HistoryTotal {
    std::string key;
    std::string subKey;
    std::int64_t records = 0;
    std::int64_t cards = 0;
};

enum class HistoryGrouping { kDay, kBatch, kOperator, kHour, kOperatorBatch };

class HistoryQueries {
  public:
    virtual ~HistoryQueries() = default;
    // Up to limit records of the selection, newest first, following after
    // (the last record of the page before; null for the first page).
    virtual std::vector<HistoryRecord> Page(const HistoryFilter& filter, const HistoryRecord* after,
                                            std::size_t limit) = 0;
    // Records and cards of the whole selection.
    virtual HistoryTotal Totals(const HistoryFilter& filter) = 0;
    // The same per group, ordered by key (and subKey); groups without
    // records left out.
    virtual std::vector<HistoryTotal> TotalsBy(const HistoryFilter& filter,
                                               HistoryGrouping grouping) = 0;
    // Why the last query found nothing though it should have (the database
    // cannot be read); empty when it worked or there is no database yet.
    virtual std::string Error() const = 0;
};

// The chart's bars: cards per hour ("00" to "23", every hour) when the
// filter spans one day, else cards per day that has records.
std::vector<HistoryTotal> CardsChart(HistoryQueries& queries, const HistoryFilter& filter);
