/*
 * Forwards every HistoryQueries call, Error included, to whichever owned query object UseSite last
 * chose: the station's own until UseSite(true), the whole site's after it. The choice is read
 * afresh on each call.
 */
#include "history/site_switch_queries.h"

#include <utility>

SiteSwitchQueries::SiteSwitchQueries(std::unique_ptr<HistoryQueries> station,
                                     std::unique_ptr<SiteHistoryQueries> site)
    : station_(std::move(station)), site_(std::move(site)) {}

HistoryQueries& SiteSwitchQueries::Current() const {
    // The cast gives both arms of the conditional the base type, so the site's queries and the
    // station's can be returned alike.
    return whole_ ? static_cast<HistoryQueries&>(*site_) : *station_;
}

std::vector<HistoryRecord> SiteSwitchQueries::Page(const HistoryFilter& filter,
                                                   const HistoryRecord* after, std::size_t limit) {
    return Current().Page(filter, after, limit);
}

HistoryTotal SiteSwitchQueries::Totals(const HistoryFilter& filter) {
    return Current().Totals(filter);
}

std::vector<HistoryTotal> SiteSwitchQueries::TotalsBy(const HistoryFilter& filter,
                                                      HistoryGrouping grouping) {
    return Current().TotalsBy(filter, grouping);
}

std::string SiteSwitchQueries::Error() const { return Current().Error(); }
