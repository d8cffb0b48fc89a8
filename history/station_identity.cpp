/*
 * Keeps the station's identity as name/value rows of the station table. MakeStationIdentity gives
 * a database its first id, recording the newest stored row's host name and sequence as the former
 * key when records or events already exist. CheckStationPlace runs once per opening inside one
 * immediate transaction: it compares the stored place with the current one and, when a copied file
 * is detected, moves the old id into former_key and former_through and writes a fresh id.
 * ReadStationIdentity reads the values back. Every write goes through SetValue, and each function
 * returns SQLITE_OK or the failing SQLite code.
 */
#include "history/station_identity.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "history/sqlite_handle.h"

namespace history {

const char kStationTableSql[] =
    "CREATE TABLE IF NOT EXISTS station ("
    " name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;";

std::string NewStationId() {
    // random_device draws from the system's entropy (getrandom on Linux,
    // the crypto provider on Windows): two PCs cloned from one image still
    // draw different bits.
    std::random_device entropy;
    unsigned int word[4];
    for (unsigned int& w : word) w = static_cast<unsigned int>(entropy());
    word[1] = (word[1] & 0xFFFF0FFFu) | 0x00004000u;  // version 4
    word[2] = (word[2] & 0x3FFFFFFFu) | 0x80000000u;  // the RFC 4122 variant
    char text[40];
    // The result is 36 characters plus the terminator, which fits in 40. word[1] supplies the
    // second and third groups; word[2] supplies the fourth group and the first four digits of the
    // last.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", word[0], word[1] >> 16,
                  word[1] & 0xFFFFu, word[2] >> 16, word[2] & 0xFFFFu, word[3]);
    return text;
}

namespace {

// INSERT OR REPLACE means a name already present is overwritten, so a renewal replaces id and the
// former values in place. SQLITE_DONE is turned into SQLITE_OK so that callers can chain their
// checks on one code.
int SetValue(SqliteConnection& db, const char* name, const std::string& value) {
    SqliteStatement set;
    int rc = set.Prepare(db.get(), "INSERT OR REPLACE INTO station(name, value) VALUES (?1, ?2)");
    if (rc != SQLITE_OK) return rc;
    const std::string key = name;
    set.Bind(1, key);
    set.Bind(2, value);
    rc = set.Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int MakeStationIdentity(SqliteConnection& db) {
    SqliteStatement held;
    // The newest row's host name: the key the site holds the rows under.
    int rc = held.Prepare(db.get(),
                          "SELECT station, seq FROM (SELECT station, seq FROM records UNION ALL "
                          "SELECT station, seq FROM events) ORDER BY seq DESC LIMIT 1");
    if (rc != SQLITE_OK) return rc;
    rc = held.Step();
    // An empty database returns SQLITE_DONE here, and gets only an id with no former key.
    if (rc == SQLITE_ROW) {
        const std::string former = held.Text(0);
        const std::int64_t through = held.Int(1);
        rc = SetValue(db, "former_key", former);
        if (rc == SQLITE_OK) rc = SetValue(db, "former_through", std::to_string(through));
        if (rc != SQLITE_OK) return rc;
    } else if (rc != SQLITE_DONE) {
        return rc;
    }
    return SetValue(db, "id", NewStationId());
}

int CheckStationPlace(SqliteConnection& db, const std::string& place, bool moved,
                      std::string& renewed) {
    renewed.clear();
    // IMMEDIATE takes the write lock before the read, so the compare and the renewal happen as one
    // step.
    int rc = db.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    bool known = false;
    std::string was, id;
    std::int64_t last = 0;
    {
        SqliteStatement read;
        rc = read.Prepare(db.get(),
                          "SELECT (SELECT value FROM station WHERE name = 'place'),"
                          " (SELECT value FROM station WHERE name = 'id'),"
                          " (SELECT value FROM counters WHERE name = 'last_sequence')");
        // Each subquery yields NULL when its row is absent, so a single row is expected; anything
        // else counts as an error.
        if (rc == SQLITE_OK) rc = read.Step() == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
        if (rc == SQLITE_OK) {
            known = !read.IsNull(0);
            was = read.Text(0);
            id = read.Text(1);
            last = read.Int(2);
        }
    }
    // A file from before places were kept has its place noted, as found.
    if (rc == SQLITE_OK && known && was != place && !moved && !id.empty()) {
        // Renewal needs a stored place that differs, no moved flag and an existing id. For
        // example, a stored "8:100" against a current "8:200" with moved false gets a new id, and
        // last_sequence becomes former_through.
        renewed = NewStationId();
        rc = SetValue(db, "former_key", id);
        if (rc == SQLITE_OK) rc = SetValue(db, "former_through", std::to_string(last));
        if (rc == SQLITE_OK) rc = SetValue(db, "id", renewed);
    }
    if (rc == SQLITE_OK && was != place) rc = SetValue(db, "place", place);
    if (rc == SQLITE_OK) rc = db.Exec("COMMIT");
    // On any failure the transaction is undone and renewed is emptied, so no uncommitted id is
    // reported.
    if (rc != SQLITE_OK) {
        db.Exec("ROLLBACK");
        renewed.clear();
    }
    return rc;
}

int ReadStationIdentity(SqliteConnection& db, std::string& id, std::string& formerKey,
                        std::int64_t& formerThrough) {
    SqliteStatement read;
    int rc = read.Prepare(db.get(), "SELECT name, value FROM station");
    if (rc != SQLITE_OK) return rc;
    id.clear();
    formerKey.clear();
    formerThrough = 0;
    while ((rc = read.Step()) == SQLITE_ROW) {
        const std::string name = read.Text(0);
        if (name == "id") id = read.Text(1);
        if (name == "former_key") formerKey = read.Text(1);
        // atoll yields 0 for text that is not a number; names other than these three are ignored.
        if (name == "former_through") formerThrough = std::atoll(read.Text(1).c_str());
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace history
