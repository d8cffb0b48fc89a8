/*
 * Builds the chart's bars from a HistoryQueries: per-day totals unless the filter names a single
 * day, in which case 24 hourly slots are filled from per-hour totals.
 */
#include "history/history_queries.h"

#include <cstdio>
#include <cstdlib>

std::vector<HistoryTotal> CardsChart(HistoryQueries& queries, const HistoryFilter& filter) {
    if (filter.fromDay.empty() || filter.fromDay != filter.toDay)
        return queries.TotalsBy(filter, HistoryGrouping::kDay);
    std::vector<HistoryTotal> hours(24);
    for (int h = 0; h < 24; ++h) {
        char key[4];
        std::snprintf(key, sizeof key, "%02d", h);
        hours[static_cast<std::size_t>(h)].key = key;
    }
    for (const HistoryTotal& t : queries.TotalsBy(filter, HistoryGrouping::kHour)) {
        const int h = std::atoi(t.key.c_str());
        // Only two-character keys from "00" to "23" replace a slot; other hours keep zero counts.
        if (h >= 0 && h < 24 && t.key.size() == 2) hours[static_cast<std::size_t>(h)] = t;
    }
    return hours;
}
