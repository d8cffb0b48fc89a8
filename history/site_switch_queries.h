// The History window's queries when a site database is configured: the
// station's own history, or the whole site's, as the window's "Whole site"
// choice says. The window asks one object either way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "history/history_queries.h"
#include "history/site_history_queries.h"

class SiteSwitchQueries : public HistoryQueries {
  public:
    SiteSwitchQueries(std::unique_ptr<HistoryQueries> station,
                      std::unique_ptr<SiteHistoryQueries> site);

    void UseSite(bool whole) { whole_ = whole; }
    bool usesSite() const { return whole_; }
    SiteHistoryQueries& site() { return *site_; }

    std::vector<HistoryRecord> Page(const HistoryFilter& filter, const HistoryRecord* after,
                                    std::size_t limit) override;
    HistoryTotal Totals(const HistoryFilter& filter) override;
    std::vector<HistoryTotal> TotalsBy(const HistoryFilter& filter,
                                       HistoryGrouping grouping) override;
    std::string Error() const override;

  private:
    HistoryQueries& Current() const;

    std::unique_ptr<HistoryQueries> station_;
    std::unique_ptr<SiteHistoryQueries> site_;
    bool whole_ = false;
};
