// The record book: the records taken in as data, newest first, with the
// rule that turns a fetch's values into records and the wrapping of the
// counters they are numbered and summed by. Widget-free.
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

// The values of one fetch that become records. The machine reports some
// runs twice in a row; with mergePairs an equal adjacent pair is one
// record. Pairs do not overlap: the scan goes on after the second value of
// a merged pair.
std::vector<int> ValuesToRecord(const int* values, std::size_t n, bool mergePairs);

class RecordBook {
  public:
    // The columns, in the list's order.
    enum Column { kNumber, kQuantity, kSum, kOperator, kTime, kColumnCount };

    // A record on top.
    void Put(Record record);

    // Row 0 is the newest record, as on the screen.
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const Record& row(std::size_t index) const { return records_[records_.size() - 1 - index]; }
    // The text of a cell as the list shows it; blank outside the book.
    std::string CellText(std::size_t index, int column) const;

    // Empties the book; the counters stay.
    void ClearRows() { records_.clear(); }

  private:
    // Oldest first, so a new record is an append.
    std::deque<Record> records_;
};
