#include "history/sqlite_history_queries.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <utility>

#include "history/history_rows.h"

namespace history {

namespace {

// A WHERE clause for the filter over the columns day (or the time stamp),
// customer, batch, operator and station, and its parameters in order. Only
// the fields given become conditions, so a search by days alone reads the
// records' key range and nothing else.
struct Condition {
    std::string sql;
    std::vector<std::string> values;

    // test ends in "?", which gets the parameter's number; after follows it.
    void Add(const std::string& test, const std::string& value, const char* after = "") {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += test + std::to_string(values.size() + 1) + after;
        values.push_back(value);
    }
    void Bind(SqliteStatement& statement, int first = 1) const {
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.Bind(first + static_cast<int>(i), values[i]);
    }
};

// The SQL function the text fields are searched with: the text with its
// letters made lower case. SQLite's own lower() knows only A to Z, and a
// customer or operator name may be written in any script; the C.UTF-8
// locale knows the case of every letter, whatever locale the program runs
// in. Bytes that are not UTF-8 stay as they are.
constexpr const char* kFoldFunction = "tally_fold";

std::string Fold(const std::string& text) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool sound = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && pos + length <= text.size());
        for (std::size_t k = 1; sound && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[pos + k]);
            sound = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!sound) {
            folded += text[pos++];
            continue;
        }
        if (c < 0x80) {
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        } else {
            const auto lower = static_cast<char32_t>(
                utf8 != static_cast<locale_t>(0) ? towlower_l(static_cast<wint_t>(c), utf8) : c);
            // Written back in UTF-8; a lower-case letter never needs a
            // longer sequence than its capital in the ranges that have case.
            if (lower < 0x800) {
                folded += static_cast<char>(0xC0 | (lower >> 6));
            } else if (lower < 0x10000) {
                folded += static_cast<char>(0xE0 | (lower >> 12));
                folded += static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            } else {
                folded += static_cast<char>(0xF0 | (lower >> 18));
                folded += static_cast<char>(0x80 | ((lower >> 12) & 0x3F));
                folded += static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            }
            folded += static_cast<char>(0x80 | (lower & 0x3F));
        }
        pos += length;
    }
    return folded;
}

void FoldFunction(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded =
        Fold(std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// dayColumn: "day" in the tallies, "recorded_at" in the records (a time
// stamp of the last day sorts before the day followed by DEL).
Condition FilterCondition(const HistoryFilter& f, const char* dayColumn) {
    Condition c;
    const std::string day = dayColumn;
    if (!f.fromDay.empty()) c.Add(day + " >= ?", f.fromDay);
    if (!f.toDay.empty()) c.Add(day + " <= ?", f.toDay + "\x7f");
    // instr() answers the position, 0 when the text is not there.
    const std::string contains = std::string("instr(") + kFoldFunction + "(";
    if (!f.customer.empty()) c.Add(contains + "customer), ?", Fold(f.customer), ") > 0");
    if (!f.batch.empty()) c.Add(contains + "batch), ?", Fold(f.batch), ") > 0");
    if (!f.operatorName.empty()) c.Add(contains + "operator), ?", Fold(f.operatorName), ") > 0");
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
    const int made = sqlite3_create_function(db_.get(), kFoldFunction, 1,
                                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                             nullptr, FoldFunction, nullptr, nullptr);
    if (made != SQLITE_OK) {
        Failed(made);
        return false;
    }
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
                                                        const std::string& key,
                                                        const std::string& subKey) {
    std::vector<HistoryTotal> totals;
    if (!Ready()) return totals;
    const Condition c = FilterCondition(filter, "day");
    SqliteStatement query;
    const std::string grouped = key.empty() ? "" : " GROUP BY 1, 2 ORDER BY 1, 2";
    int rc =
        query.Prepare(db_.get(), "SELECT " + (key.empty() ? "''" : key) + ", " +
                                     (subKey.empty() ? "''" : subKey) +
                                     ", sum(records), sum(cards) FROM tallies" + c.sql + grouped);
    if (rc != SQLITE_OK) {
        Failed(rc);
        return totals;
    }
    c.Bind(query);
    while ((rc = query.Step()) == SQLITE_ROW) {
        HistoryTotal t;
        t.key = query.Text(0);
        t.subKey = query.Text(1);
        t.records = query.Int(2);
        t.cards = query.Int(3);
        totals.push_back(std::move(t));
    }
    if (rc != SQLITE_DONE) Failed(rc);
    return totals;
}

HistoryTotal SqliteHistoryQueries::Totals(const HistoryFilter& filter) {
    std::vector<HistoryTotal> totals = Tallies(filter, "", "");
    return totals.empty() ? HistoryTotal() : totals.front();
}

std::vector<HistoryTotal> SqliteHistoryQueries::TotalsBy(const HistoryFilter& filter,
                                                         HistoryGrouping grouping) {
    switch (grouping) {
        case HistoryGrouping::kDay:
            return Tallies(filter, "day", "");
        case HistoryGrouping::kBatch:
            return Tallies(filter, "batch", "");
        case HistoryGrouping::kOperator:
            return Tallies(filter, "operator", "");
        case HistoryGrouping::kHour:
            return Tallies(filter, "printf('%02d', hour)", "");
        case HistoryGrouping::kOperatorBatch:
            return Tallies(filter, "operator", "batch");
    }
    return {};
}

}  // namespace history
