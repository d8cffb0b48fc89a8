// The record book without a window: newest record on top, the cell texts
// the list, the exports and printing take from it, and the counters that
// number and sum the records taken in.
#include "app/record_book.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const char kTime[] = "2014-08-10 09:05:12";

}  // namespace

TEST(RecordBook, NewestRecordIsRowZeroAndCellsReadAsTheListShowsThem) {
    RecordBook book;
    book.Put(Record{1, "100", 100, "A7", "2014-08-10 09:05:01"});
    book.Put(Record{INT_MIN, "100-2147483648", -5, "", "2014-08-10 09:05:02"});
    ASSERT_EQ(book.size(), 2u);
    const std::vector<std::string> newest = {"-2147483648", "100-2147483648", "-5", "",
                                             "2014-08-10 09:05:02"};
    const std::vector<std::string> oldest = {"1", "100", "100", "A7", "2014-08-10 09:05:01"};
    for (int col = 0; col < RecordBook::kColumnCount; ++col) {
        EXPECT_EQ(book.CellText(0, col), newest[col]) << col;
        EXPECT_EQ(book.CellText(1, col), oldest[col]) << col;
    }
    // Beside the rows and columns: blank, never a read past the end.
    EXPECT_EQ(book.CellText(2, 0), "");
    EXPECT_EQ(book.CellText(0, RecordBook::kColumnCount), "");
    EXPECT_EQ(book.CellText(0, -1), "");
    // A record put as given does not move the counters.
    EXPECT_EQ(book.number(), 0);
    EXPECT_EQ(book.sum(), 0);

    book.ClearRows();
    EXPECT_TRUE(book.empty());
    EXPECT_EQ(book.CellText(0, 0), "");
}

// Each record taken in advances the number by 1 and the sum by its cards;
// both are 32-bit and go on at the other end of the range rather than
// overflow. A test record counts as 100 cards and reads "100" and its number.
TEST(RecordBook, TakenRecordsAreNumberedAndSummedWrappingPast32Bits) {
    const struct {
        const char* what;
        RecordCounters before;
        bool testRecord;
        int value;  // cards of a counted run
        std::int32_t number, sum;
        const char* quantity;
    } cases[] = {
        {"first of the day", {0, 0}, false, 150, 1, 150, "150"},
        {"negative value lowers the sum", {4, 1000}, false, -20, 5, 980, "-20"},
        {"number wraps", {INT_MAX, 0}, false, 7, INT_MIN, 7, "7"},
        {"sum wraps", {3, INT_MAX - 5}, false, 10, 4, INT_MIN + 4, "10"},
        {"sum wraps downwards", {3, INT_MIN}, false, -1, 4, INT_MAX, "-1"},
        {"wrapped number counts on to 0", {-1, 0}, false, 0, 0, 0, "0"},
        {"test record 1", {0, 0}, true, 0, 1, 100, "1001"},
        {"test record 12", {11, 5}, true, 0, 12, 105, "10012"},
        {"test record wraps",
         {INT_MAX, INT_MAX - 50},
         true,
         0,
         INT_MIN,
         INT_MIN + 49,
         "100-2147483648"},
    };
    for (const auto& c : cases) {
        RecordBook book;
        book.Put(Record{9, "older", 9, "", kTime});
        book.SetCounters(c.before);
        const Record& r =
            c.testRecord ? book.TakeTestRecord("A7", kTime) : book.Take(c.value, "A7", kTime);
        EXPECT_EQ(book.number(), c.number) << c.what;
        EXPECT_EQ(book.sum(), c.sum) << c.what;
        ASSERT_EQ(book.size(), 2u) << c.what;
        EXPECT_EQ(&book.row(0), &r) << c.what << ": on top";
        const std::vector<std::string> cells = {std::to_string(c.number), c.quantity,
                                                std::to_string(c.sum), "A7", kTime};
        for (int col = 0; col < RecordBook::kColumnCount; ++col)
            EXPECT_EQ(book.CellText(0, col), cells[col]) << c.what << ", column " << col;
        EXPECT_EQ(book.CellText(1, RecordBook::kQuantity), "older") << c.what;
    }
}

// Del List Records empties the rows and numbering goes on; a reset of the
// counters (GetRecord or TEST-ADD answered No, Del Log File, a new day)
// leaves the rows.
TEST(RecordBook, ClearingKeepsTheCountersAndAResetKeepsTheRows) {
    RecordBook book;
    book.Take(5, "A7", kTime);
    book.Take(6, "A7", kTime);
    book.ClearRows();
    EXPECT_TRUE(book.empty());
    book.Take(7, "A7", kTime);
    EXPECT_EQ(book.CellText(0, RecordBook::kNumber), "3");
    EXPECT_EQ(book.CellText(0, RecordBook::kSum), "18");

    book.ResetCounters();
    EXPECT_EQ(book.number(), 0);
    EXPECT_EQ(book.sum(), 0);
    ASSERT_EQ(book.size(), 1u);
    book.Take(9, "B2", kTime);
    EXPECT_EQ(book.CellText(0, RecordBook::kNumber), "1");
    EXPECT_EQ(book.CellText(0, RecordBook::kSum), "9");
    EXPECT_EQ(book.CellText(1, RecordBook::kNumber), "3");
    EXPECT_EQ(book.CellText(1, RecordBook::kOperator), "A7");
}

// With the rule on, an equal adjacent pair is one record; pairs do not
// overlap, and a single trailing value is never compared with anything.
TEST(RecordBook, MergedPairsDoNotOverlap) {
    const struct {
        std::vector<int> values;
        bool merge;
        std::vector<int> records;
        std::vector<bool> merged;
    } cases[] = {
        {{5, 5, 5}, true, {5, 5}, {true, false}},
        {{5, 5, 5, 5}, true, {5, 5}, {true, true}},
        {{5, 6, 6, 5}, true, {5, 6, 5}, {false, true, false}},
        {{7, 7}, true, {7}, {true}},
        {{7, 8}, true, {7, 8}, {false, false}},
        {{5, 5, 5, 6, 6, 6, 6}, true, {5, 5, 6, 6}, {true, false, true, true}},
        {{-3, -3, 0}, true, {-3, 0}, {true, false}},
        {{5, 5, 5}, false, {5, 5, 5}, {false, false, false}},
        {{}, true, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergeDoubledPairs(c.values.data(), c.values.size(), c.merge), c.records)
            << ::testing::PrintToString(c.values) << (c.merge ? " merged" : "");
        // Which records stand for a merged pair (the history marks them).
        std::vector<bool> merged{true};
        MergeDoubledPairs(c.values.data(), c.values.size(), c.merge, &merged);
        EXPECT_EQ(merged, c.merged) << ::testing::PrintToString(c.values);
    }
}
