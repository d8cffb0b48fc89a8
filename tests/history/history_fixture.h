// Rows for the record history's tests, and a look at the database file with
// a connection of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_writer.h"
#include "history/sqlite_handle.h"

namespace historytest {

// A record at a local time stamp, with the fields filters look at.
inline HistoryRecord Record(const std::string& at, int quantity, const std::string& batch = "B1",
                            const std::string& op = "ann", const std::string& customer = "C1") {
    HistoryRecord r;
    r.station = "st1";
    r.quantity = quantity;
    r.quantityText = std::to_string(quantity);
    r.operatorName = op;
    r.batch = batch;
    r.customer = customer;
    r.recordedAt = at;
    return r;
}

inline std::vector<history::HistoryEntry> Entries(const std::vector<HistoryRecord>& records) {
    return std::vector<history::HistoryEntry>(records.begin(), records.end());
}

// The quantities RecordsAfter gives, in its order.
inline std::vector<int> Quantities(const std::vector<HistoryRecord>& records) {
    std::vector<int> q;
    for (const HistoryRecord& r : records) q.push_back(r.quantity);
    return q;
}

inline std::vector<std::int64_t> Sequences(const std::vector<HistoryRecord>& records) {
    std::vector<std::int64_t> s;
    for (const HistoryRecord& r : records) s.push_back(r.sequence);
    return s;
}

// One integer a query gives, or -1.
inline std::int64_t QueryInt(const std::string& path, const std::string& sql) {
    history::SqliteConnection db;
    if (db.Open(path, SQLITE_OPEN_READWRITE) != SQLITE_OK) return -1;
    history::SqliteStatement q;
    if (q.Prepare(db.get(), sql) != SQLITE_OK || q.Step() != SQLITE_ROW) return -1;
    return q.Int(0);
}

}  // namespace historytest
