// The station's history database: its tables, and the migration that
// brings a file of any earlier version up to this one. Versions only ever
// add (tables, columns, indexes), so a newer program reads an older file
// and an older program keeps writing a newer one's tables.
//
//   records   one row per record taken in; seq is the station's sequence
//   events    batch headers and ends, in the same sequence
//   tallies   records and cards per day, hour, station, customer, batch and
//             operator, with the first and last sequence of each: totals,
//             charts and the sequence span of a date range come from this
//             small table instead of a scan of the records
//   counters  last_sequence (never reused, also when rows are removed; a
//             new file starts it above any earlier file's)
//   station   the station's identity (version 2, history/station_identity.h)
#pragma once

#include <string>

namespace history {

class SqliteConnection;

// The version PRAGMA user_version holds once the migration has run.
constexpr int kSchemaVersion = 2;

// Creates what is missing and records the version, in one transaction.
// SQLITE_OK, or the failing step's result code (the connection's error text
// says more). A file of a newer version is left as it is and accepted.
int MigrateSchema(SqliteConnection& db);

// Whether the file holds another program's tables: no version of this
// program's schema, yet tables or indexes of some other. Such a file is
// not migrated (that would write this program's tables into it).
bool IsForeign(SqliteConnection& db);

}  // namespace history
