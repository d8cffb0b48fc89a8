#include "history/site_history_queries.h"

#include <utility>

#include "history/site_schema.h"
#include "history/site_upload.h"

namespace {

// A WHERE clause for the filter and its parameters in order. Days compare
// as the station's local time stamps, byte by byte ("C"), as the station's
// own database does: a time stamp of the last day sorts before the day
// followed by DEL.
struct Condition {
    std::string sql;
    std::vector<std::string> values;

    // after follows the parameter's number.
    void Add(const std::string& test, const std::string& value, const char* after = "") {
        values.push_back(SiteText(value));
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += test + "$" + std::to_string(values.size()) + after;
    }
};

Condition FilterCondition(const HistoryFilter& f) {
    Condition c;
    if (!f.fromDay.empty()) c.Add("recorded_local COLLATE \"C\" >= ", f.fromDay);
    if (!f.toDay.empty()) c.Add("recorded_local COLLATE \"C\" <= ", f.toDay + "\x7f");
    // A text field matches where it holds the text in any case; the
    // server's lower() knows the case of letters of every script.
    if (!f.customer.empty()) c.Add("strpos(lower(customer), lower(", f.customer, ")) > 0");
    if (!f.batch.empty()) c.Add("strpos(lower(batch), lower(", f.batch, ")) > 0");
    if (!f.operatorName.empty()) c.Add("strpos(lower(operator), lower(", f.operatorName, ")) > 0");
    if (!f.station.empty()) c.Add("station = ", f.station);
    return c;
}

// The columns a page selects, in the order RecordOf reads them.
const char kColumns[] =
    "sequence, station, record_number, quantity, quantity_text, running_sum, operator, "
    "customer, batch, box_count, box_num, recorded_local, "
    "extract(epoch FROM recorded_at)::bigint, test_record, special_merge, capture_id";

HistoryRecord RecordOf(const std::vector<std::string>& row) {
    HistoryRecord r;
    r.sequence = std::stoll(row[0]);
    r.station = row[1];
    r.recordNumber = std::stoi(row[2]);
    r.quantity = std::stoi(row[3]);
    r.quantityText = row[4];
    r.runningSum = std::stoi(row[5]);
    r.operatorName = row[6];
    r.customer = row[7];
    r.batch = row[8];
    r.boxCount = row[9];
    r.boxNum = row[10];
    r.recordedAt = row[11];
    r.recordedAtUtc = std::stoll(row[12]);
    r.testRecord = row[13] == "t";
    r.specialMerge = row[14] == "t";
    r.captureId = std::stoll(row[15]);
    return r;
}

}  // namespace

SiteHistoryQueries::SiteHistoryQueries(std::string connection, std::chrono::milliseconds timeout)
    : connection_(std::move(connection)) {
    site_.SetTimeout(timeout);
}

bool SiteHistoryQueries::Ready() {
    if (site_.connected()) return true;
    // A search asks several queries at once; after a failure the rest give
    // the same answer at once instead of each waiting out the time limit
    // on a site that does not answer.
    if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < kQuietAfterFailure) {
        return false;
    }
    std::string why;
    // The tables are made here too: a site no station has sent to yet
    // shows an empty history rather than an error.
    if (!site_.Connect(connection_, why) || !EnsureSiteSchema(site_, why)) {
        Failed(why);
        return false;
    }
    return true;
}

void SiteHistoryQueries::Failed(const std::string& why) {
    error_ = "Site database: " + why;
    failedAt_ = std::chrono::steady_clock::now();
    site_.Close();
}

SiteResult SiteHistoryQueries::Run(const std::string& sql, const std::vector<std::string>& params) {
    SiteResult result;
    if (!Ready()) return result;
    result = site_.Exec(sql, params);
    if (result.ok) {
        error_.clear();
        failedAt_.reset();
    } else {
        Failed(result.error);
    }
    return result;
}

std::vector<HistoryRecord> SiteHistoryQueries::Page(const HistoryFilter& filter,
                                                    const HistoryRecord* after, std::size_t limit) {
    Condition c = FilterCondition(filter);
    if (after != nullptr) {
        c.values.push_back(std::to_string(after->recordedAtUtc));
        const std::string at = "$" + std::to_string(c.values.size());
        c.values.push_back(SiteText(after->station));
        const std::string station = "$" + std::to_string(c.values.size());
        c.values.push_back(std::to_string(after->sequence));
        const std::string sequence = "$" + std::to_string(c.values.size());
        c.sql += c.sql.empty() ? " WHERE " : " AND ";
        c.sql += "(recorded_at, station, sequence) < (to_timestamp(" + at + "::bigint), " +
                 station + ", " + sequence + "::bigint)";
    }
    const SiteResult rows = Run(std::string("SELECT ") + kColumns + " FROM count_records" + c.sql +
                                    " ORDER BY recorded_at DESC, station DESC, sequence DESC"
                                    " LIMIT " +
                                    std::to_string(limit),
                                c.values);
    std::vector<HistoryRecord> page;
    for (const std::vector<std::string>& row : rows.rows) page.push_back(RecordOf(row));
    return page;
}

std::vector<HistoryTotal> SiteHistoryQueries::Grouped(const HistoryFilter& filter,
                                                      const std::string& key,
                                                      const std::string& subKey) {
    const Condition c = FilterCondition(filter);
    std::string grouped;
    if (!key.empty()) {
        grouped = " GROUP BY 1, 2 ORDER BY " + key + " COLLATE \"C\"";
        if (!subKey.empty()) grouped += ", " + subKey + " COLLATE \"C\"";
    }
    const SiteResult rows =
        Run("SELECT " + (key.empty() ? std::string("''") : key) + ", " +
                (subKey.empty() ? std::string("''") : subKey) +
                ", count(*), coalesce(sum(quantity), 0) FROM count_records" + c.sql + grouped,
            c.values);
    std::vector<HistoryTotal> totals;
    for (const std::vector<std::string>& row : rows.rows) {
        HistoryTotal t;
        t.key = row[0];
        t.subKey = row[1];
        t.records = std::stoll(row[2]);
        t.cards = std::stoll(row[3]);
        // The whole selection's one row comes also when nothing matches.
        if (!key.empty() || t.records > 0) totals.push_back(std::move(t));
    }
    return totals;
}

HistoryTotal SiteHistoryQueries::Totals(const HistoryFilter& filter) {
    const std::vector<HistoryTotal> totals = Grouped(filter, "", "");
    return totals.empty() ? HistoryTotal() : totals.front();
}

std::vector<HistoryTotal> SiteHistoryQueries::TotalsBy(const HistoryFilter& filter,
                                                       HistoryGrouping grouping) {
    switch (grouping) {
        case HistoryGrouping::kDay:
            return Grouped(filter, "left(recorded_local, 10)", "");
        case HistoryGrouping::kBatch:
            return Grouped(filter, "batch", "");
        case HistoryGrouping::kOperator:
            return Grouped(filter, "operator", "");
        case HistoryGrouping::kHour:
            return Grouped(filter, "substr(recorded_local, 12, 2)", "");
        case HistoryGrouping::kOperatorBatch:
            return Grouped(filter, "operator", "batch");
    }
    return {};
}

std::vector<std::string> SiteHistoryQueries::Stations() {
    // One index probe per station instead of a scan of every record.
    const SiteResult rows =
        Run("WITH RECURSIVE s(station) AS ("
            " (SELECT station FROM count_records ORDER BY station LIMIT 1)"
            " UNION ALL SELECT (SELECT c.station FROM count_records c WHERE c.station > s.station"
            " ORDER BY c.station LIMIT 1) FROM s WHERE s.station IS NOT NULL)"
            " SELECT station FROM s WHERE station IS NOT NULL",
            {});
    std::vector<std::string> stations;
    for (const std::vector<std::string>& row : rows.rows) stations.push_back(row[0]);
    return stations;
}
