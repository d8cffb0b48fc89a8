#include "history/sqlite_history_queries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "history/history_rows.h"

namespace history {

namespace {

// A WHERE clause for the filter over the columns day (or the time stamp),
// customer, batch, operator and station, and its parameters in order. Only
// the fields given become conditions, so SQLite can use their indexes.
struct Condition {
    std::string sql;
    std::vector<std::string> values;

    void Add(const std::string& test, const std::string& value) {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += test + std::to_string(values.size() + 1);
        values.push_back(value);
    }
    void Bind(SqliteStatement& statement, int first = 1) const {
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.Bind(first + static_cast<int>(i), values[i]);
    }
};

// dayColumn: "day" in the tallies, "recorded_at" in the records (a time
// stamp of the last day sorts before the day followed by DEL).
Condition FilterCondition(const HistoryFilter& f, const char* dayColumn) {
    Condition c;
    const std::string day = dayColumn;
    if (!f.fromDay.empty()) c.Add(day + " >= ?", f.fromDay);
    if (!f.toDay.empty()) c.Add(day + " <= ?", f.toDay + "\x7f");
    if (!f.customer.empty()) c.Add("customer = ?", f.customer);
    if (!f.batch.empty()) c.Add("batch = ?", f.batch);
    if (!f.operatorName.empty()) c.Add("operator = ?", f.operatorName);
    if (!f.station.empty()) c.Add("station = ?", f.station);
    return c;
}

}  // namespace

SqliteHistoryQueries::SqliteHistoryQueries(std::string path) : path_(std::move(path)) {}

void SqliteHistoryQueries::Failed(int rc) {
    error_ = db_.ErrorText(rc);
    // Opened afresh at the next query: the file may have been replaced.
    db_.Close();
}

bool SqliteHistoryQueries::Ready() {
    // A file deleted under the program is made again at its place by the
    // store: searches go on in the new one once it is there.
    struct stat now;
    if (db_.open() && db_.Moved() && lstat(path_.c_str(), &now) == 0) db_.Close();
    if (db_.open()) return true;
    error_.clear();
    // No file yet (nothing stored) is no error; anything but a plain file
    // is not opened at all.
    struct stat st;
    if (lstat(path_.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        error_ = path_ + " is not a plain file";
        return false;
    }
    // Read-write without create: a WAL database needs its shared-memory
    // index, which a read-only connection could not make. Nothing is written.
    // (A file this user cannot write is opened read-only from the start, so
    // SQLite makes no read-only index the store could not write later.)
    const int rc = db_.Open(
        path_, access(path_.c_str(), W_OK) == 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK) {
        Failed(rc);
        return false;
    }
    // Readers of a WAL database wait only for a program that holds the file
    // in exclusive mode; a search asks six questions, and the window must
    // not hang on each for long.
    sqlite3_busy_timeout(db_.get(), 50);
    return true;
}

std::vector<HistoryRecord> SqliteHistoryQueries::Page(const HistoryFilter& filter,
                                                      const HistoryRecord* after,
                                                      std::size_t limit) {
    std::vector<HistoryRecord> rows;
    if (!Ready()) return rows;
    // The sequence span of the selection, from the tallies: a date range
    // becomes a range of the records' key, read newest first from its top.
    const Condition tally = FilterCondition(filter, "day");
    SqliteStatement span;
    int rc =
        span.Prepare(db_.get(), "SELECT min(first_seq), max(last_seq) FROM tallies" + tally.sql);
    if (rc != SQLITE_OK) {
        Failed(rc);
        return rows;
    }
    tally.Bind(span);
    rc = span.Step();
    if (rc != SQLITE_ROW) {
        Failed(rc);
        return rows;
    }
    if (span.IsNull(0)) return rows;
    const std::int64_t low = span.Int(0);
    std::int64_t high = span.Int(1);
    if (after != nullptr && after->sequence - 1 < high) high = after->sequence - 1;
    if (high < low) return rows;

    Condition c = FilterCondition(filter, "recorded_at");
    c.sql += c.sql.empty() ? " WHERE " : " AND ";
    c.sql += "seq BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
    SqliteStatement page;
    rc = page.Prepare(db_.get(), std::string("SELECT ") + kRecordColumns + " FROM records" + c.sql +
                                     " ORDER BY seq DESC LIMIT " + std::to_string(limit));
    if (rc != SQLITE_OK) {
        Failed(rc);
        return rows;
    }
    c.Bind(page);
    while ((rc = page.Step()) == SQLITE_ROW) rows.push_back(ReadRecord(page));
    if (rc != SQLITE_DONE) Failed(rc);
    return rows;
}

std::vector<HistoryTotal> SqliteHistoryQueries::Tallies(const HistoryFilter& filter,
                                                        const std::string& key) {
    std::vector<HistoryTotal> totals;
    if (!Ready()) return totals;
    const Condition c = FilterCondition(filter, "day");
    SqliteStatement query;
    const std::string grouped = key.empty() ? "" : " GROUP BY 1 ORDER BY 1";
    int rc =
        query.Prepare(db_.get(), "SELECT " + (key.empty() ? "''" : key) +
                                     ", sum(records), sum(cards) FROM tallies" + c.sql + grouped);
    if (rc != SQLITE_OK) {
        Failed(rc);
        return totals;
    }
    c.Bind(query);
    while ((rc = query.Step()) == SQLITE_ROW) {
        HistoryTotal t;
        t.key = query.Text(0);
        t.records = query.Int(1);
        t.cards = query.Int(2);
        totals.push_back(std::move(t));
    }
    if (rc != SQLITE_DONE) Failed(rc);
    return totals;
}

HistoryTotal SqliteHistoryQueries::Totals(const HistoryFilter& filter) {
    std::vector<HistoryTotal> totals = Tallies(filter, "");
    return totals.empty() ? HistoryTotal() : totals.front();
}

std::vector<HistoryTotal> SqliteHistoryQueries::TotalsBy(const HistoryFilter& filter,
                                                         HistoryGrouping grouping) {
    switch (grouping) {
        case HistoryGrouping::kDay:
            return Tallies(filter, "day");
        case HistoryGrouping::kBatch:
            return Tallies(filter, "batch");
        case HistoryGrouping::kOperator:
            return Tallies(filter, "operator");
        case HistoryGrouping::kHour:
            return Tallies(filter, "printf('%02d', hour)");
    }
    return {};
}

}  // namespace history
