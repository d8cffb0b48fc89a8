/*
 * Writes a batch of history entries in one pass: Write reads the stored last sequence, numbers
 * every entry after it, and sends records through a buffer of kRowsPerInsert pointers that goes
 * out as one multi-row insert when full. Any event first flushes the buffer, so rows go in in
 * sequence order. Record counts and quantities are summed per tally key in a map and upserted once
 * at the end, and the counter is updated last. Prepare must succeed before Write, and every
 * statement is reset after each run so it can be reused.
 */
#include "history/history_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace history {

namespace {

// The records table's columns an insert gives.
constexpr int kRecordFields = 16;

// Runs a prepared statement that returns no rows and makes it ready again.
int Run(SqliteStatement& statement) {
    const int rc = statement.Step();
    statement.Reset();
    // Only SQLITE_DONE counts as success. SQLITE_ROW or an error code is passed on, and the
    // statement has been reset either way.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// One tally row's key and what a write adds to it.
using TallyKey = std::tuple<std::string, int, std::string, std::string, std::string, std::string>;
// records counts rows and cards sums their quantity. firstSeq and lastSeq bound the sequences that
// went into the row.
struct TallySum {
    std::int64_t records = 0;
    std::int64_t cards = 0;
    std::int64_t firstSeq = 0;
    std::int64_t lastSeq = 0;
};

// "INSERT INTO records(...) VALUES (?1, ..., ?16), (?17, ...)" for rows rows.
std::string InsertRecordsSql(int rows) {
    std::string sql =
        "INSERT INTO records(seq, station, record_number, quantity, quantity_text, running_sum, "
        "operator, customer, batch, box_count, box_num, recorded_at, recorded_at_utc, "
        "test_record, special_merge, capture_id) VALUES ";
    for (int row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (int column = 0; column < kRecordFields; ++column)
            sql += (column == 0 ? "?" : ", ?") + std::to_string(row * kRecordFields + column + 1);
        sql += ")";
    }
    return sql;
}

// Whether two records fall into one tally row: the same day and hour (the
// first 13 characters of the stamp) and the same fields.
bool SameTally(const HistoryRecord& a, const HistoryRecord& b) {
    // When this holds, DayOf and HourOf give the same key, so Write may reuse the previous tally
    // pointer without a map lookup.
    return a.recordedAt.compare(0, 13, b.recordedAt, 0, 13) == 0 && a.station == b.station &&
           a.customer == b.customer && a.batch == b.batch && a.operatorName == b.operatorName;
}

}  // namespace

// A stamp shorter than 10 characters comes back whole; substr from 0 does not throw.
std::string DayOf(const std::string& recordedAt) { return recordedAt.substr(0, 10); }

int HourOf(const std::string& recordedAt) {
    // Characters 11 and 12 give the hour: digits '0' and '7' give 7. Non-digits or a short stamp
    // give -1.
    if (recordedAt.size() < 13) return -1;
    const char a = recordedAt[11], b = recordedAt[12];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

// Preparation stops at the first failure, which leaves the later statements unprepared.
int HistoryWriter::Prepare(SqliteConnection& db) {
    int rc =
        lastSequence_.Prepare(db.get(), "SELECT value FROM counters WHERE name = 'last_sequence'");
    if (rc == SQLITE_OK)
        rc = setLastSequence_.Prepare(
            db.get(), "UPDATE counters SET value = ?1 WHERE name = 'last_sequence'");
    if (rc == SQLITE_OK) rc = insertRecord_.Prepare(db.get(), InsertRecordsSql(1));
    if (rc == SQLITE_OK) rc = insertRecords_.Prepare(db.get(), InsertRecordsSql(kRowsPerInsert));
    if (rc == SQLITE_OK)
        rc = insertEvent_.Prepare(
            db.get(),
            "INSERT INTO events(seq, station, kind, operator, customer, batch, records, cards, "
            "recorded_at, recorded_at_utc, capture_id) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (rc == SQLITE_OK)
        rc = addTally_.Prepare(
            db.get(),
            "INSERT INTO tallies(day, hour, station, customer, batch, operator, records, cards, "
            "first_seq, last_seq) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
            "ON CONFLICT(day, hour, station, customer, batch, operator) DO UPDATE SET "
            "records = records + excluded.records, cards = cards + excluded.cards, "
            "first_seq = min(first_seq, excluded.first_seq), "
            "last_seq = max(last_seq, excluded.last_seq)");
    return rc;
}

int HistoryWriter::Write(std::vector<HistoryEntry>& entries) {
    int rc = lastSequence_.Step();
    if (rc != SQLITE_ROW) {
        lastSequence_.Reset();
        // A counters table with no last_sequence row is reported as SQLITE_CORRUPT, not as
        // success.
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    }
    std::int64_t sequence = lastSequence_.Int(0);
    lastSequence_.Reset();

    std::map<TallyKey, TallySum> tallies;
    // The records of a fetch mostly share one tally row: the row of the
    // record before is kept at hand while the key stays the same.
    const HistoryRecord* previous = nullptr;
    TallySum* tally = nullptr;
    // Records wait here for their multi-row insert; an event between them
    // has them written first, so the rows go in in sequence order.
    const HistoryRecord* pending[kRowsPerInsert];
    int pendingCount = 0;
    auto flush = [&]() {
        const int written = pendingCount;
        // The count is cleared before the write, so a failed flush does not leave stale pointers
        // to be written again.
        pendingCount = 0;
        return written == 0 ? SQLITE_OK : WriteRecords(pending, written);
    };
    for (HistoryEntry& entry : entries) {
        ++sequence;
        if (auto* record = std::get_if<HistoryRecord>(&entry)) {
            record->sequence = sequence;
            pending[pendingCount++] = record;
            rc = pendingCount == kRowsPerInsert ? flush() : SQLITE_OK;
            if (previous == nullptr || !SameTally(*previous, *record)) {
                // Pointers into a std::map stay valid as other keys are inserted, so tally can be
                // kept across lookups.
                tally = &tallies[TallyKey{DayOf(record->recordedAt), HourOf(record->recordedAt),
                                          record->station, record->customer, record->batch,
                                          record->operatorName}];
            }
            previous = record;
            // Sequences only grow within a call, so the first record of a key sets firstSeq and
            // each later one moves lastSeq.
            if (tally->records == 0) tally->firstSeq = sequence;
            tally->records += 1;
            tally->cards += record->quantity;
            tally->lastSeq = sequence;
        } else {
            auto& event = std::get<HistoryEvent>(entry);
            event.sequence = sequence;
            // Records buffered before the event go in first, keeping table order equal to sequence
            // order.
            rc = flush();
            if (rc == SQLITE_OK) rc = WriteEvent(event);
        }
        if (rc != SQLITE_OK) return rc;
    }
    // A rest of fewer than kRowsPerInsert records goes through the single-row statement.
    rc = flush();
    if (rc != SQLITE_OK) return rc;
    // Each key is upserted once. An existing row gets the sums added and its sequence range
    // widened.
    for (const auto& [key, sum] : tallies) {
        addTally_.Bind(1, std::get<0>(key));
        // A stamp without an hour is tallied under hour -1.
        addTally_.Bind(2, std::int64_t{std::get<1>(key)});
        addTally_.Bind(3, std::get<2>(key));
        addTally_.Bind(4, std::get<3>(key));
        addTally_.Bind(5, std::get<4>(key));
        addTally_.Bind(6, std::get<5>(key));
        addTally_.Bind(7, sum.records);
        addTally_.Bind(8, sum.cards);
        addTally_.Bind(9, sum.firstSeq);
        addTally_.Bind(10, sum.lastSeq);
        rc = Run(addTally_);
        if (rc != SQLITE_OK) return rc;
    }
    // The counter moves only after every row and tally has been written.
    setLastSequence_.Bind(1, sequence);
    return Run(setLastSequence_);
}

int HistoryWriter::WriteRecords(const HistoryRecord* const* records, int count) {
    // A full set goes as one statement, a shorter rest row by row.
    SqliteStatement& s = count == kRowsPerInsert ? insertRecords_ : insertRecord_;
    for (int k = 0; k < count; ++k) {
        const HistoryRecord& r = *records[k];
        // The full statement offsets each record by 16 (k = 2 binds ?33 to ?48). The single-row
        // one reuses ?1 to ?16 and runs after each record.
        const int at = count == kRowsPerInsert ? k * kRecordFields : 0;
        s.Bind(at + 1, r.sequence);
        s.Bind(at + 2, r.station);
        s.Bind(at + 3, std::int64_t{r.recordNumber});
        s.Bind(at + 4, std::int64_t{r.quantity});
        s.Bind(at + 5, r.quantityText);
        s.Bind(at + 6, std::int64_t{r.runningSum});
        s.Bind(at + 7, r.operatorName);
        s.Bind(at + 8, r.customer);
        s.Bind(at + 9, r.batch);
        s.Bind(at + 10, r.boxCount);
        s.Bind(at + 11, r.boxNum);
        s.Bind(at + 12, r.recordedAt);
        s.Bind(at + 13, r.recordedAtUtc);
        s.Bind(at + 14, std::int64_t{r.testRecord ? 1 : 0});
        s.Bind(at + 15, std::int64_t{r.specialMerge ? 1 : 0});
        s.Bind(at + 16, r.captureId);
        if (count == kRowsPerInsert) continue;
        const int rc = Run(s);
        if (rc != SQLITE_OK) return rc;
    }
    // For a full set the statement runs once, after all 64 records are bound.
    return count == kRowsPerInsert ? Run(s) : SQLITE_OK;
}

int HistoryWriter::WriteEvent(const HistoryEvent& e) {
    SqliteStatement& s = insertEvent_;
    s.Bind(1, e.sequence);
    s.Bind(2, e.station);
    static const std::string kStart = "batch_start", kEnd = "batch_end";
    // Any kind other than kBatchStart is stored as "batch_end".
    s.Bind(3, e.kind == HistoryEvent::Kind::kBatchStart ? kStart : kEnd);
    s.Bind(4, e.operatorName);
    s.Bind(5, e.customer);
    s.Bind(6, e.batch);
    s.Bind(7, std::int64_t{e.records});
    s.Bind(8, std::int64_t{e.cards});
    s.Bind(9, e.recordedAt);
    s.Bind(10, e.recordedAtUtc);
    s.Bind(11, e.captureId);
    return Run(s);
}

}  // namespace history
