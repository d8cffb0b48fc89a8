// Writes records and events into the history database inside a transaction
// the caller holds: each entry gets the next sequence, its row, and its share
// of the tallies (summed per key in memory first, so a fetch of 20000
// records touches a handful of tally rows, not 20000). The store writes a
// fetch with it, the benchmark's generator millions of rows.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "history/history_record.h"
#include "history/sqlite_handle.h"

namespace history {

using HistoryEntry = std::variant<HistoryRecord, HistoryEvent>;

class HistoryWriter {
  public:
    // Prepares the statements on db (its schema migrated). SQLITE_OK or the
    // result code.
    int Prepare(SqliteConnection& db);
    // Writes entries in order inside the caller's transaction, giving each
    // the next sequence (written back into the entry). SQLITE_OK or the
    // first failing step's code; on failure the caller rolls back, and the
    // sequences written into the entries mean nothing.
    int Write(std::vector<HistoryEntry>& entries);

    // Records one multi-row insert takes: a fetch of 20000 records runs
    // 313 statements instead of 20000, and the statements' own cost was a
    // third of a fetch's writing.
    static constexpr int kRowsPerInsert = 64;

  private:
    // Inserts the records (at most kRowsPerInsert) in one statement.
    int WriteRecords(const HistoryRecord* const* records, int count);
    int WriteEvent(const HistoryEvent& e);

    SqliteStatement lastSequence_;
    SqliteStatement setLastSequence_;
    SqliteStatement insertRecord_;
    SqliteStatement insertRecords_;  // kRowsPerInsert rows
    SqliteStatement insertEvent_;
    SqliteStatement addTally_;
};

// The day ("yyyy-mm-dd") and hour (0-23) of a listed time stamp; hour -1
// when the text has none.
std::string DayOf(const std::string& recordedAt);
int HourOf(const std::string& recordedAt);

}  // namespace history
