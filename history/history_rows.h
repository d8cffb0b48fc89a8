// The records and events tables' columns as the queries select them, and the
// rows read back into their structs: one list of columns for the store's
// sender reads and for the History window's queries.
#pragma once

#include "history/history_record.h"
#include "history/sqlite_handle.h"

namespace history {

// Column list of a records SELECT, in the order ReadRecord reads.
extern const char* const kRecordColumns;
// Column list of an events SELECT, in the order ReadEvent reads.
extern const char* const kEventColumns;

HistoryRecord ReadRecord(const SqliteStatement& row);
HistoryEvent ReadEvent(const SqliteStatement& row);

}  // namespace history
