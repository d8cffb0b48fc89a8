#include "history/history_schema.h"

#include <chrono>
#include <cstdint>

#include "history/sqlite_handle.h"
#include "history/station_identity.h"

namespace history {

namespace {

// Version 1. Columns are NOT NULL with defaults so that a later version's
// added columns never leave an older row without a value.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS records (
    seq INTEGER PRIMARY KEY,
    station TEXT NOT NULL DEFAULT '',
    record_number INTEGER NOT NULL DEFAULT 0,
    quantity INTEGER NOT NULL DEFAULT 0,
    quantity_text TEXT NOT NULL DEFAULT '',
    running_sum INTEGER NOT NULL DEFAULT 0,
    operator TEXT NOT NULL DEFAULT '',
    customer TEXT NOT NULL DEFAULT '',
    batch TEXT NOT NULL DEFAULT '',
    box_count TEXT NOT NULL DEFAULT '',
    box_num TEXT NOT NULL DEFAULT '',
    recorded_at TEXT NOT NULL DEFAULT '',
    recorded_at_utc INTEGER NOT NULL DEFAULT 0,
    test_record INTEGER NOT NULL DEFAULT 0,
    special_merge INTEGER NOT NULL DEFAULT 0,
    capture_id INTEGER NOT NULL DEFAULT 0
);
-- Each index ends in the rowid (seq): a filter by batch, operator or
-- customer reads its rows newest first within a sequence span directly.
CREATE INDEX IF NOT EXISTS records_batch ON records(batch);
CREATE INDEX IF NOT EXISTS records_operator ON records(operator);
CREATE INDEX IF NOT EXISTS records_customer ON records(customer);
CREATE TABLE IF NOT EXISTS events (
    seq INTEGER PRIMARY KEY,
    station TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL DEFAULT '',
    operator TEXT NOT NULL DEFAULT '',
    customer TEXT NOT NULL DEFAULT '',
    batch TEXT NOT NULL DEFAULT '',
    records INTEGER NOT NULL DEFAULT 0,
    cards INTEGER NOT NULL DEFAULT 0,
    recorded_at TEXT NOT NULL DEFAULT '',
    recorded_at_utc INTEGER NOT NULL DEFAULT 0,
    capture_id INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tallies (
    day TEXT NOT NULL,
    hour INTEGER NOT NULL,
    station TEXT NOT NULL,
    customer TEXT NOT NULL,
    batch TEXT NOT NULL,
    operator TEXT NOT NULL,
    records INTEGER NOT NULL DEFAULT 0,
    cards INTEGER NOT NULL DEFAULT 0,
    first_seq INTEGER NOT NULL DEFAULT 0,
    last_seq INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, hour, station, customer, batch, operator)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counters (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
INSERT OR IGNORE INTO counters(name, value) VALUES ('last_sequence', 0);
)sql";

int UserVersion(SqliteConnection& db, int* version) {
    SqliteStatement query;
    int rc = query.Prepare(db.get(), "PRAGMA user_version");
    if (rc != SQLITE_OK) return rc;
    rc = query.Step();
    if (rc != SQLITE_ROW) return rc;
    *version = static_cast<int>(query.Int(0));
    return SQLITE_OK;
}

}  // namespace

bool IsForeign(SqliteConnection& db) {
    int version = 0;
    if (UserVersion(db, &version) != SQLITE_OK || version != 0) return false;
    SqliteStatement query;
    return query.Prepare(db.get(), "SELECT count(*) FROM sqlite_master") == SQLITE_OK &&
           query.Step() == SQLITE_ROW && query.Int(0) > 0;
}

int MigrateSchema(SqliteConnection& db) {
    int version = 0;
    int rc = UserVersion(db, &version);
    if (rc != SQLITE_OK) return rc;
    if (version >= kSchemaVersion) return SQLITE_OK;
    rc = db.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    // Another connection (the sender's, the History window's) may have
    // migrated the file while this one waited for the lock: read again.
    rc = UserVersion(db, &version);
    if (rc == SQLITE_OK && version >= kSchemaVersion) return db.Exec("COMMIT");
    if (rc == SQLITE_OK && version < 1) rc = db.Exec(kVersion1);
    // A new file continues above every file this station had before: its
    // sequence starts at the microseconds since 1970, which no earlier file
    // can have reached (that would take a million rows a second). A site
    // holding an earlier file's rows then receives the new rows as new,
    // also when the earlier file was damaged and moved aside.
    if (rc == SQLITE_OK && version == 0) {
        const std::int64_t start = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
        rc = db.Exec(("UPDATE counters SET value = " + std::to_string(start) +
                      " WHERE name = 'last_sequence' AND value < " + std::to_string(start))
                         .c_str());
    }
    // Version 2: the station's identity (history/station_identity.h).
    if (rc == SQLITE_OK && version < 2) rc = db.Exec(kStationTableSql);
    if (rc == SQLITE_OK && version < 2) rc = MakeStationIdentity(db);
    if (rc == SQLITE_OK)
        rc = db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    if (rc == SQLITE_OK) rc = db.Exec("COMMIT");
    if (rc != SQLITE_OK) db.Exec("ROLLBACK");
    return rc;
}

}  // namespace history
