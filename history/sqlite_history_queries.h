// The History window's queries on the station's own database, through a
// connection of their own (WAL lets them read while a fetch is written).
// Totals and charts come from the tallies table; pages read the records
// table newest first within the sequence span the tallies give for the
// filter; a text field narrows them through a folding function of the
// connection's own, row by row within that span.
#pragma once

#include <string>

#include "history/history_queries.h"
#include "history/sqlite_handle.h"

namespace history {

class SqliteHistoryQueries : public HistoryQueries {
  public:
    // path: the database file; it need not exist yet (nothing is found).
    explicit SqliteHistoryQueries(std::string path);

    std::vector<HistoryRecord> Page(const HistoryFilter& filter, const HistoryRecord* after,
                                    std::size_t limit) override;
    HistoryTotal Totals(const HistoryFilter& filter) override;
    std::vector<HistoryTotal> TotalsBy(const HistoryFilter& filter,
                                       HistoryGrouping grouping) override;
    std::string Error() const override { return error_; }

  private:
    // Opened at the first query, again after a failed one; false when there
    // is no database (yet) or it cannot be read (error_ says why).
    bool Ready();
    // The rows of a tallies query, grouped by the key and subKey
    // expressions (an empty one groups nothing).
    std::vector<HistoryTotal> Tallies(const HistoryFilter& filter, const std::string& key,
                                      const std::string& subKey);
    void Failed(int rc);

    const std::string path_;
    SqliteConnection db_;
    std::string error_;
};

}  // namespace history
