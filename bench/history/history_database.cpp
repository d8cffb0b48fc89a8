/*
 * Builds, or reuses, a synthetic record history for the benchmarks. EnsureDatabase keeps the file
 * at the path when its tallies already add up to the requested count. Otherwise it writes every
 * record in one transaction into a side file and renames that file into place. DayOf, BatchOf and
 * OperatorOf follow the generator's own rules, so callers can work out which day, batch or
 * operator any record index got and search for data they know is there.
 */
#include "bench/history/history_database.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "history/history_schema.h"
#include "history/history_writer.h"
#include "history/sqlite_handle.h"

namespace historybench {

namespace {

// Records are spread over kDays days. Each Write call is given kChunk records, so memory holds at
// most one chunk.
constexpr int kDays = 365;
constexpr std::int64_t kChunk = 100000;

double NowS() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Rounded up so the last index still falls on day 364; for example, 10,000,000 records give 27398
// per day.
std::int64_t PerDay(std::int64_t records) { return (records + kDays - 1) / kDays; }

// tm_year counts from 1900. A day past the month's end rolls over: day 59 gives tm_mday 60, which
// becomes March 1.
std::tm DayTm(std::int64_t day) {
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 0;
    t.tm_mday = 1 + static_cast<int>(day);
    t.tm_hour = 12;
    timegm(&t);  // normalises the day of the year into a date
    return t;
}

// Any failure yields -1, which never equals a requested count, so it forces a rebuild.
std::int64_t StoredRecords(const std::string& path) {
    history::SqliteConnection db;
    if (access(path.c_str(), R_OK) != 0) return -1;
    if (db.Open(path, SQLITE_OPEN_READONLY) != SQLITE_OK) return -1;
    history::SqliteStatement q;
    if (q.Prepare(db.get(), "SELECT sum(records) FROM tallies") != SQLITE_OK) return -1;
    return q.Step() == SQLITE_ROW ? q.Int(0) : -1;
}

void Fail(const history::SqliteConnection& db, int rc, const char* what) {
    std::fprintf(stderr, "history_bench: %s: %s\n", what, db.ErrorText(rc).c_str());
    std::exit(1);
}

}  // namespace

std::string DayOf(std::int64_t i, std::int64_t records) {
    const std::tm t = DayTm(i / PerDay(records));
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

std::string BatchOf(std::int64_t i) { return "B" + std::to_string(i / 2000); }

// 20 operators take 500 consecutive records in turn: i = 10500 gives (21 % 20), which is OP1.
std::string OperatorOf(std::int64_t i) { return "OP" + std::to_string((i / 500) % 20); }

Generated EnsureDatabase(const std::string& path, std::int64_t records) {
    // Zero seconds tells the caller the database was made before.
    if (StoredRecords(path) == records) return {records, 0};
    // The final path only ever receives a finished file; leftovers of an interrupted build go
    // first.
    const std::string building = path + ".building";
    unlink(building.c_str());
    unlink((building + "-wal").c_str());
    const double start = NowS();
    history::SqliteConnection db;
    int rc = db.Open(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) Fail(db, rc, "open");
    // Made as the store makes its file, in one transaction.
    rc = db.Exec("PRAGMA journal_mode = WAL; PRAGMA cache_size = -262144;");
    if (rc == SQLITE_OK) rc = history::MigrateSchema(db);
    if (rc != SQLITE_OK) Fail(db, rc, "schema");
    history::HistoryWriter writer;
    rc = writer.Prepare(db);
    if (rc == SQLITE_OK) rc = db.Exec("BEGIN");
    if (rc != SQLITE_OK) Fail(db, rc, "prepare");

    const std::int64_t perDay = PerDay(records);
    std::vector<history::HistoryEntry> chunk;
    std::int32_t sum = 0;
    for (std::int64_t at = 0; at < records; at += kChunk) {
        chunk.clear();
        for (std::int64_t i = at; i < records && i < at + kChunk; ++i) {
            HistoryRecord r;
            r.station = "bench-station";
            r.recordNumber = static_cast<std::int32_t>(i % 100000 + 1);
            r.quantity = static_cast<std::int32_t>(1 + i % 97);
            r.quantityText = std::to_string(r.quantity);
            sum += r.quantity;
            r.runningSum = sum;
            r.operatorName = OperatorOf(i);
            r.customer = "C" + std::to_string((i / 2000) % 50);
            r.batch = BatchOf(i);
            r.boxCount = "50";
            r.boxNum = std::to_string(r.recordNumber);
            // 16 hours of the day, evenly.
            const std::int64_t second = (i % perDay) * (16 * 3600) / perDay;
            char at_[32];
            std::snprintf(at_, sizeof at_, "%s %02d:%02d:%02d", DayOf(i, records).c_str(),
                          static_cast<int>(6 + second / 3600), static_cast<int>(second / 60 % 60),
                          static_cast<int>(second % 60));
            r.recordedAt = at_;
            // Rises by one second per record, in index order.
            r.recordedAtUtc = 1735689600 + i;
            r.captureId = i / 2000 + 1;
            chunk.emplace_back(std::move(r));
        }
        rc = writer.Write(chunk);
        if (rc != SQLITE_OK) Fail(db, rc, "write");
    }
    rc = db.Exec("COMMIT");
    // Folds the WAL into the main file so the renamed file stands alone.
    if (rc == SQLITE_OK) rc = db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (rc != SQLITE_OK) Fail(db, rc, "commit");
    db.Close();
    if (rename(building.c_str(), path.c_str()) != 0) {
        std::perror("history_bench: rename");
        std::exit(1);
    }
    // Any -wal or -shm still beside the path belongs to the replaced file.
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    return {records, NowS() - start};
}

}  // namespace historybench
