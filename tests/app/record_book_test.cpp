// The record book without a window: newest record on top and the cell
// texts the list, the exports and printing take from it.
#include "app/record_book.h"

#include <gtest/gtest.h>

#include <climits>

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

    book.ClearRows();
    EXPECT_TRUE(book.empty());
    EXPECT_EQ(book.CellText(0, 0), "");
}

TEST(RecordBook, MergedPairsDoNotOverlap) {
    const int values[] = {5, 5, 5, 6, 6, 6, 6};
    EXPECT_EQ(ValuesToRecord(values, 7, true), (std::vector<int>{5, 5, 6, 6}));
    EXPECT_EQ(ValuesToRecord(values, 7, false), (std::vector<int>{5, 5, 5, 6, 6, 6, 6}));
    EXPECT_TRUE(ValuesToRecord(values, 0, true).empty());
}
