// The record book: the records taken in as data, newest first, and the two
// counters they are numbered and summed by, with the rule that turns a
// fetch's values into records and the wrapping of the counters. Widget-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// a + b on 32-bit counters, wrapping past 2147483647 to -2147483648.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b);

// One record as the list shows it. The quantity is a text: a made-up test
// record reads "100" followed by its number, which need not be a number
// that fits 32 bits.
struct Record {
    std::int32_t number = 0;
    std::string quantity;
    std::int32_t sum = 0;
    std::string operatorText;
    std::string time;  // "yyyy-mm-dd hh:mm:ss"
};

// The counters records are numbered and summed by: the number given to the
// last record (the next one gets this plus 1) and the sum of the quantities
// of all records numbered since the last reset. They survive a restart in
// the settings file.
struct RecordCounters {
    std::int32_t number = 0;
    std::int32_t sum = 0;
};

// The values of one fetch that become records. The machine reports some
// runs twice in a row; with mergePairs an equal adjacent pair is one
// record. Pairs do not overlap: the scan goes on after the second value of
// a merged pair. When merged is given, it receives for each value returned
// whether it stands for a merged pair.
std::vector<int> MergeDoubledPairs(const int* values, std::size_t n, bool mergePairs,
                                   std::vector<bool>* merged = nullptr);

class RecordBook {
  public:
    // The columns, in the list's order.
    enum Column { kNumber, kQuantity, kSum, kOperator, kTime, kColumnCount };

    // ---- the counters ----
    std::int32_t number() const { return counters_.number; }
    std::int32_t sum() const { return counters_.sum; }
    const RecordCounters& counters() const { return counters_; }
    // As stored at the last run, or as a day check left them.
    void SetCounters(const RecordCounters& counters) { counters_ = counters; }
    void SetCounters(std::int32_t number, std::int32_t sum) { SetCounters({number, sum}); }
    // Numbering starts again at 1 and the sum at 0; the rows stay.
    void ResetCounters() { counters_ = RecordCounters(); }

    // ---- taking records in: the only ways the counters advance ----
    // A counted run of `value` cards: numbered and summed, put on top and
    // returned. Its quantity is the value's signed decimal text.
    const Record& Take(int value, std::string operatorText, std::string time);
    // A made-up record without the machine: it counts as 100 cards, and its
    // quantity reads "100" followed by its number (record 12 reads "10012").
    const Record& TakeTestRecord(std::string operatorText, std::string time);

    // A record on top as given; the counters stay.
    void Put(Record record);

    // ---- a fetch made ready elsewhere, then put on top in one go ----
    // The record Take makes of `value`, numbered and summed on from
    // counters, which advance; no book is touched, so a fetch's records can
    // be made ready off the window's thread.
    static Record Counted(RecordCounters& counters, int value, std::string operatorText,
                          std::string time);
    // Records Counted made from this book's counters, oldest first, put on
    // top in that order; the counters become `counters`, where Counted left
    // them.
    void PutPrepared(std::vector<Record>&& records, const RecordCounters& counters);

    // ---- the rows: row 0 is the newest record, as on the screen ----
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const Record& row(std::size_t index) const { return records_[records_.size() - 1 - index]; }
    // The text of a cell as the list shows it; blank outside the book.
    std::string CellText(std::size_t index, int column) const;
    // The same without the blanks around it (a typed-over cell may have
    // them), as the fields and the labels take it.
    std::string TrimmedCellText(std::size_t index, int column) const;

    // Empties the book; the counters stay.
    void ClearRows() { records_.clear(); }

  private:
    // One more record of `cards` cards: the number and the sum advance.
    static void Count(RecordCounters& counters, std::int32_t cards);
    // The record the counters now stand at, put on top and returned.
    const Record& PutCounted(std::string quantity, std::string operatorText, std::string time);

    RecordCounters counters_;
    // Oldest first, so a new record is an append.
    std::deque<Record> records_;
};
