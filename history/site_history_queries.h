// The History window's queries on the site database: every station's
// records, answered by the PostgreSQL server (count_records), so the
// window shows the whole site with a station filter. Used on the thread
// that asks; each query may take up to the connection's time limit, and
// a failed one is answered empty with Error() saying why, and so is every
// query of the next two seconds (one search costs one time limit at most);
// then it connects afresh.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "history/history_queries.h"
#include "history/site_connection.h"

class SiteHistoryQueries : public HistoryQueries {
  public:
    explicit SiteHistoryQueries(std::string connection,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Newest first across the stations: by time taken in, then station,
    // then the station's sequence.
    std::vector<HistoryRecord> Page(const HistoryFilter& filter, const HistoryRecord* after,
                                    std::size_t limit) override;
    HistoryTotal Totals(const HistoryFilter& filter) override;
    std::vector<HistoryTotal> TotalsBy(const HistoryFilter& filter,
                                       HistoryGrouping grouping) override;
    std::string Error() const override { return error_; }

    // The stations the site holds records of, in order: the station
    // filter's choices.
    std::vector<std::string> Stations();

  private:
    // Connected (and the tables there); false with error_ set.
    bool Ready();
    // Records why and when, and drops the connection.
    void Failed(const std::string& why);
    SiteResult Run(const std::string& sql, const std::vector<std::string>& params);
    // Grouped by the key and subKey expressions (an empty one groups
    // nothing).
    std::vector<HistoryTotal> Grouped(const HistoryFilter& filter, const std::string& key,
                                      const std::string& subKey);

    const std::string connection_;
    SiteConnection site_;
    std::string error_;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
    static constexpr std::chrono::seconds kQuietAfterFailure{2};
};
