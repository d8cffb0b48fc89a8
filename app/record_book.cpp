/*
 * Turns fetched values into numbered records and keeps them with their counters. Count is the only
 * step that advances the counters, and Take and TakeTestRecord both go through it. Counted does
 * the same numbering on a caller's counters, touching no book, so a fetch can be prepared aside
 * and then handed to PutPrepared. PutPrepared appends those records and adopts the counters where
 * Counted left them. Records are stored oldest first, and row() reads from the back, so row 0 is
 * the newest.
 */
#include "app/record_book.h"

#include <utility>

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    // The record number and the running sum are 32-bit; past 2147483647
    // they go on at -2147483648 rather than overflow. The sum is done in
    // unsigned arithmetic, where wrapping is defined, and converted back
    // without relying on how the compiler narrows to a signed type.
    const std::uint32_t sum = static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b);
    // With a = 2147483647 and b = 1, sum is 0x80000000, which is above 0x7FFFFFFF; 0x80000000 -
    // 0x80000000 = 0, and 0 - 0x7FFFFFFF - 1 gives -2147483648.
    return sum <= 0x7FFFFFFFu ? static_cast<std::int32_t>(sum)
                              : static_cast<std::int32_t>(sum - 0x80000000u) - 0x7FFFFFFF - 1;
}

std::vector<int> MergeDoubledPairs(const int* values, std::size_t n, bool mergePairs,
                                   std::vector<bool>* merged) {
    std::vector<int> taken;
    taken.reserve(n);
    if (merged != nullptr) merged->clear();
    for (std::size_t i = 0; i < n; ++i) {
        // With values {5, 5, 5}, positions 0 and 1 merge into one 5 marked true. Position 2 has no
        // successor, so it stays a lone 5 marked false.
        const bool pair = mergePairs && i + 1 < n && values[i] == values[i + 1];
        if (pair) ++i;
        taken.push_back(values[i]);
        if (merged != nullptr) merged->push_back(pair);
    }
    return taken;
}

void RecordBook::Count(RecordCounters& counters, std::int32_t cards) {
    counters.number = WrapAdd(counters.number, 1);
    counters.sum = WrapAdd(counters.sum, cards);
}

const Record& RecordBook::PutCounted(std::string quantity, std::string operatorText,
                                     std::string time) {
    // Count has already advanced both counters, so the record takes the new number and the new
    // sum.
    records_.push_back(Record{counters_.number, std::move(quantity), counters_.sum,
                              std::move(operatorText), std::move(time)});
    return records_.back();
}

Record RecordBook::Counted(RecordCounters& counters, int value, std::string operatorText,
                           std::string time) {
    Count(counters, value);
    return Record{counters.number, std::to_string(value), counters.sum, std::move(operatorText),
                  std::move(time)};
}

const Record& RecordBook::Take(int value, std::string operatorText, std::string time) {
    records_.push_back(Counted(counters_, value, std::move(operatorText), std::move(time)));
    return records_.back();
}

void RecordBook::PutPrepared(std::vector<Record>&& records, const RecordCounters& counters) {
    for (Record& record : records) records_.push_back(std::move(record));
    // The caller's vector holds only moved-from records here; clearing it leaves it empty rather
    // than half-used.
    records.clear();
    counters_ = counters;
}

const Record& RecordBook::TakeTestRecord(std::string operatorText, std::string time) {
    Count(counters_, 100);
    // The quantity text is built after counting, so it carries the new number: record 7 reads
    // "1007".
    return PutCounted("100" + std::to_string(counters_.number), std::move(operatorText),
                      std::move(time));
}

void RecordBook::Put(Record record) { records_.push_back(std::move(record)); }

std::string RecordBook::CellText(std::size_t index, int column) const {
    if (index >= records_.size()) return std::string();
    // Row 0 maps to the deque's last element, the most recent append.
    const Record& r = row(index);
    switch (column) {
        case kNumber:
            return std::to_string(r.number);
        case kQuantity:
            return r.quantity;
        case kSum:
            return std::to_string(r.sum);
        case kOperator:
            return r.operatorText;
        case kTime:
            return r.time;
        default:
            return std::string();
    }
}

std::string RecordBook::TrimmedCellText(std::size_t index, int column) const {
    const std::string text = CellText(index, column);
    const char* const blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    // For "  12 ", first is 2 and the last non-blank is 3, so this takes 2 characters from 2 and
    // returns "12". An all-blank cell has already returned empty above.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
