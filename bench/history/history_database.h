// The benchmark's large history database: records of one station over a
// year, made once with prepared statements in one transaction and kept in
// the build tree for the next run.
//
// Record i (from 0) lies on day i / perDay of the year from 2025-01-01,
// between 06:00 and 22:00; batch "B<i / 2000>" (2000 records a batch, 5000
// batches in 10 million), operator "OP<(i / 500) % 20>", customer
// "C<(i / 2000) % 50>", counting 1 + i % 97 cards.
#pragma once

#include <cstdint>
#include <string>

namespace historybench {

struct Generated {
    std::int64_t records = 0;
    double seconds = 0;  // 0 when the file was there already
};

// The database at path holding `records` records: made now when missing or
// holding another number. Exits with a message when it cannot be made.
Generated EnsureDatabase(const std::string& path, std::int64_t records);

// What the records look like, for the searches: the day and batch of record i.
std::string DayOf(std::int64_t i, std::int64_t records);
std::string BatchOf(std::int64_t i);
std::string OperatorOf(std::int64_t i);

}  // namespace historybench
