// The in-process spreadsheet server's object model by dispatch identifier:
// workbooks and sheets, ranges and their addresses, merging, formats, and
// saving over an existing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "automation/server_questions.h"
#include "tests/automation/server_fixture.h"
#include "tests/automation/workbook_reader.h"
#include "tests/support/temp_folder.h"

namespace automation {
namespace server_test {
namespace {

// The fixture's workbook starts with three sheets named Sheet1 to Sheet3. Item takes a 2-byte
// integer index from 1, and also a name matched without regard to case: "sheet2" yields "Sheet2".
TEST_F(Server, NewWorkbookHasThreeWorksheets) {
    EXPECT_EQ(Value(sheets_, kCount).i4(), 3);
    for (std::int16_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(Value(Object(sheets_, kItem, {Variant::I2(i)}), kName).bstr(),
                  "Sheet" + std::to_string(i));
    }
    // By name too, in any case.
    EXPECT_EQ(Value(Object(sheets_, kItem, {Variant::Bstr("sheet2")}), kName).bstr(), "Sheet2");
    EXPECT_EQ(Value(book_, kName).bstr(), "Book1");
    // Add with the worksheet template constant makes a workbook with a single sheet, and its name
    // continues the numbering from the fixture's Book1 to Book2.
    DispatchPtr single = Object(books_, kAdd, {Variant::I4(kTemplateWorksheet)}, kMethodKind);
    EXPECT_EQ(Value(single, kName).bstr(), "Book2");
    EXPECT_EQ(Value(Object(single, kWorksheets), kCount).i4(), 1);
    EXPECT_FALSE(Value(app_, kVisible).boolean());
}

// Sheet 3 is deleted before sheet 2, so each index still names an existing sheet when it is
// fetched.
TEST_F(Server, DeletingSheetsDownToTheLastOne) {
    DispatchPtr third = Object(sheets_, kItem, {Variant::I2(3)});
    EXPECT_TRUE(third->Invoke(kDelete, kMethodKind, {}, nullptr).ok());
    // The deleted sheet's object is dead, and its index is gone.
    Status dead = third->Invoke(kName, kGetKind, {}, nullptr);
    EXPECT_EQ(dead.code, hr::kDisconnected);
    EXPECT_EQ(dead.text, "Worksheet.Name: the worksheet has been deleted.");
    EXPECT_EQ(third->Invoke(kDelete, kMethodKind, {}, nullptr).code, hr::kDisconnected);
    Variant none;
    // With Count now 2, index 3 is out of range and Item fails with the bad-index code.
    EXPECT_EQ(sheets_->Invoke(kItem, kGetKind, {Variant::I2(3)}, &none).code, hr::kBadIndex);

    EXPECT_TRUE(
        Object(sheets_, kItem, {Variant::I2(2)})->Invoke(kDelete, kMethodKind, {}, nullptr).ok());
    EXPECT_EQ(Value(sheets_, kCount).i4(), 1);
    // sheet_ is the fixture's first sheet, now the only one. Its Delete is refused with an
    // exception code naming the sheet, and the count afterwards confirms nothing was removed.
    Status last = sheet_->Invoke(kDelete, kMethodKind, {}, nullptr);
    EXPECT_EQ(last.code, hr::kException);
    EXPECT_EQ(last.text,
              "Worksheet.Delete: a workbook must keep at least one worksheet; \"Sheet1\" is the "
              "last one.");
    EXPECT_EQ(Value(sheets_, kCount).i4(), 1);
}

// Addresses are absolute in both parts. Two corners given in either order or case are normalised
// to top-left:bottom-right, so "d4" with "$B$2" gives $B$2:$D$4.
TEST_F(Server, RangesAddressCellsRelativeToTheirTopLeft) {
    DispatchPtr block = RangeOf("B2:D4");
    EXPECT_EQ(Address(block), "$B$2:$D$4");
    EXPECT_EQ(Address(RangeOf("d4", "$B$2")), "$B$2:$D$4");
    // Item(row, column) may reach beyond the range.
    Variant item = Value(block, kItem, {Variant::I4(2), Variant::I4(3)});
    ASSERT_EQ(item.type(), VarType::Dispatch);
    EXPECT_EQ(Address(item.object()), "$D$3");
    EXPECT_EQ(Address(Object(block, kItem, {Variant::I4(5), Variant::I4(1)})), "$B$6");
    // One index counts cells row by row through the range.
    EXPECT_EQ(Address(Object(block, kItem, {Variant::I4(4)})), "$B$3");
    // Columns.Item(c, missing) is a whole column; Cells is the sheet.
    DispatchPtr columns = Object(sheet_, kColumns);
    // A missing second argument makes the item a full column. Cells covers all rows 1 to 1048576,
    // so its address is written as a row range.
    EXPECT_EQ(Address(Object(columns, kItem, {Variant::I4(3), Variant::Missing()})), "$C:$C");
    DispatchPtr cells = Object(sheet_, kCells);
    EXPECT_EQ(Address(cells), "$1:$1048576");
    EXPECT_EQ(Address(Object(Object(sheet_, kRows), kItem, {Variant::I4(2)})), "$2:$2");

    // Item puts write into the cell the indices reach. Cells.Item(7,6) is F7 because Cells starts
    // at A1.
    Put(block, kItem, {Variant::I4(1), Variant::I4(1), Variant::Bstr("at B2")});
    Put(cells, kItem, {Variant::I4(7), Variant::I4(6), Variant::R8(2.5)});
    EXPECT_EQ(Value(RangeOf("B2"), kValue).bstr(), "at B2");
    EXPECT_EQ(Value(RangeOf("F7"), kValue).r8(), 2.5);
    EXPECT_TRUE(Value(RangeOf("A1"), kValue).IsEmpty());
    // UsedRange is the bounding box of cells that hold values: B2 and F7 give $B$2:$F$7.
    EXPECT_EQ(Address(Object(sheet_, kUsedRange)), "$B$2:$F$7");
    // Formats count for the used range; clearing a value of an unformatted
    // cell takes it out again.
    Put(Object(RangeOf("H9"), kFont), kBold, {Variant::I4(1)});
    EXPECT_EQ(Address(Object(sheet_, kUsedRange)), "$B$2:$H$9");
    Put(RangeOf("F7"), kValue, {Variant()});
    // With bold off, H9 has no format left, and F7 is cleared, so the box shrinks to the single
    // cell B2.
    Put(Object(RangeOf("H9"), kFont), kBold, {Variant::Bool(false)});
    EXPECT_EQ(Address(Object(sheet_, kUsedRange)), "$B$2");
}

// With no cells at all, the used range falls back to A1 rather than failing.
TEST_F(Server, UsedRangeOfAnEmptySheetIsA1) {
    EXPECT_EQ(Address(Object(sheet_, kUsedRange)), "$A$1");
}

TEST_F(Server, MergingKeepsTheTopLeftValueAndAbsorbsTouchedMerges) {
    Put(RangeOf("A1"), kValue, {Variant::Bstr("keep")});
    Put(RangeOf("C1"), kValue, {Variant::Bstr("drop")});
    // Merging keeps only the top-left cell's value; the other cells of the area are emptied.
    EXPECT_TRUE(RangeOf("A1", "C1")->Invoke(kMerge, kMethodKind, {Variant::I4(0)}, nullptr).ok());
    EXPECT_EQ(Value(RangeOf("A1"), kValue).bstr(), "keep");
    EXPECT_TRUE(Value(RangeOf("C1"), kValue).IsEmpty());
    // C1:E2 touches the existing A1:C1 merge, so the two become one area over the bounding box of
    // both, A1:E2.
    EXPECT_TRUE(RangeOf("C1", "E2")->Invoke(kMerge, kMethodKind, {}, nullptr).ok());
    // WorkbookModelOf exposes the server's model so the merge list can be checked directly.
    auto model = WorkbookModelOf(book_);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->sheets[0]->merges.size(), 1u);
    EXPECT_EQ(RectAddress(model->sheets[0]->merges[0]), "$A$1:$E$2");
    // Across: one merged area per row.
    EXPECT_TRUE(
        RangeOf("A5", "C6")->Invoke(kMerge, kMethodKind, {Variant::Bool(true)}, nullptr).ok());
    EXPECT_EQ(model->sheets[0]->merges.size(), 3u);
}

TEST_F(Server, FormattingCallsReachEveryCellOfTheRange) {
    // A format set through a range object applies to every cell of A1:G1, so the last cell, G1,
    // reads back every property.
    DispatchPtr title = RangeOf("A1", "G1");
    DispatchPtr font = Object(title, kFont);
    Put(font, kName, {Variant::Bstr("宋体")});
    Put(font, kColorIndex, {Variant::I4(11)});
    Put(font, kSize, {Variant::I4(16)});
    Put(font, kBold, {Variant::I4(1)});
    Put(Object(title, kInterior), kColor, {Variant::R8(52479.0)});
    Put(title, kRowHeight, {Variant::I4(24)});
    Put(title, kHorizontalAlignment, {Variant::I4(kAlignCenter)});

    DispatchPtr g1 = RangeOf("G1");
    EXPECT_EQ(Value(Object(g1, kFont), kName).bstr(), "宋体");
    EXPECT_EQ(Value(Object(g1, kFont), kColorIndex).i4(), 11);
    EXPECT_EQ(Value(Object(g1, kFont), kSize).r8(), 16);
    EXPECT_TRUE(Value(Object(g1, kFont), kBold).boolean());
    EXPECT_EQ(Value(Object(g1, kInterior), kColor).r8(), 52479.0);
    // Setting Interior.Color also gives a palette ColorIndex on reading; the test pins the index
    // the server derives.
    EXPECT_EQ(Value(Object(g1, kInterior), kColorIndex).i4(), 44);
    EXPECT_EQ(Value(g1, kRowHeight).r8(), 24);
    EXPECT_EQ(Value(g1, kHorizontalAlignment).i4(), kAlignCenter);
    // Vertical alignment was never set, so it reads the bottom default. H1, outside the range,
    // keeps general horizontal alignment.
    EXPECT_EQ(Value(g1, kVerticalAlignment).i4(), kAlignBottom);
    EXPECT_EQ(Value(RangeOf("H1"), kHorizontalAlignment).i4(), kAlignGeneral);
    // All seven cells share one format.
    const auto& cells = WorkbookModelOf(book_)->sheets[0]->cells;
    // Seven cells exist, and the first and last carry equal formats, consistent with one format
    // shared by all of them.
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells.begin()->second.format, cells.rbegin()->second.format);

    // A block of too many cells is refused whole.
    Status huge = Object(RangeOf("A1", "Z100000"), kInterior)
                      ->Invoke(kColor, kPutKind, {Variant::R8(0)}, nullptr);
    EXPECT_NE(huge.text.find("would touch 2600000 cells; at most 2000000"), std::string::npos)
        << huge.text;
    // Column widths on whole rows and row heights on whole columns become
    // the sheet's standard.
    Put(Object(sheet_, kCells), kColumnWidth, {Variant::I4(12)});
    EXPECT_EQ(Value(RangeOf("Z9"), kColumnWidth).r8(), 12);
}

TEST_F(Server, WholeRowsAndColumnsKeepFormatsForLaterCells) {
    // B4 exists before the column format is set and B9 after, so the test covers both orders, plus
    // a cell never made.
    Put(RangeOf("B4"), kValue, {Variant::Bstr("before")});
    DispatchPtr columnB = Object(Object(sheet_, kColumns), kItem, {Variant::I4(2)});
    Put(Object(columnB, kFont), kBold, {Variant::I4(1)});
    DispatchPtr row3 = Object(Object(sheet_, kRows), kItem, {Variant::I4(3)});
    Put(Object(row3, kInterior), kColor, {Variant::R8(52479.0)});
    Put(RangeOf("B9"), kValue, {Variant::Bstr("after")});
    Put(RangeOf("D3"), kValue, {Variant::Bstr("in row 3")});
    const auto bold = [&](const char* cell) {
        return Value(Object(RangeOf(cell), kFont), kBold).boolean();
    };
    const auto fill = [&](const char* cell) {
        return Value(Object(RangeOf(cell), kInterior), kColor).r8();
    };
    EXPECT_TRUE(bold("B4"));    // there before
    EXPECT_TRUE(bold("B9"));    // made after
    EXPECT_TRUE(bold("B100"));  // never made
    EXPECT_FALSE(bold("C9"));
    EXPECT_EQ(fill("D3"), 52479.0);
    EXPECT_EQ(fill("XFD3"), 52479.0);
    // D4 lies neither in row 3 nor in column B, so its fill reads the default.
    EXPECT_EQ(fill("D4"), 16777215.0);  // no fill reads as white
    // The crossing shows both.
    EXPECT_TRUE(bold("B3"));
    EXPECT_EQ(fill("B3"), 52479.0);
    // Row and column formats do not make a used range; cells do.
    EXPECT_EQ(Address(Object(sheet_, kUsedRange)), "$B$3:$D$9");
    // The whole sheet: every column, every formatted row, every cell.
    Put(Object(sheet_, kCells), kHorizontalAlignment, {Variant::I4(kAlignCenter)});
    for (const char* cell : {"A1", "B3", "D3", "B9", "Z77"}) {
        EXPECT_EQ(Value(RangeOf(cell), kHorizontalAlignment).i4(), kAlignCenter) << cell;
    }
    // The whole-sheet alignment leaves the earlier column bold and row fill in place; it does not
    // replace them.
    EXPECT_TRUE(bold("B100"));
    EXPECT_EQ(fill("XFD3"), 52479.0);
}

TEST_F(Server, ClosedWorkbooksAndAQuitApplicationRefuseCalls) {
    const Variant name = Value(book_, kName);
    // Close with 0 (no save) and the workbook's own name closes without saving.
    EXPECT_TRUE(
        book_->Invoke(kClose, kMethodKind, {Variant::I4(0), name, Variant::Missing()}, nullptr)
            .ok());
    Status closed = book_->Invoke(kName, kGetKind, {}, nullptr);
    EXPECT_EQ(closed.code, hr::kDisconnected);
    EXPECT_EQ(closed.text, "Workbook.Name: the workbook has been closed.");
    // Once the workbook is closed, objects reached through it also fail, and the text names the
    // caller's own type and member.
    EXPECT_EQ(sheet_->Invoke(kCells, kGetKind, {}, nullptr).text,
              "Worksheet.Cells: the workbook has been closed.");
    EXPECT_EQ(Value(books_, kCount).i4(), 0);
    // Workbooks.Close succeeds even with nothing open. After Quit, even the application refuses
    // calls.
    EXPECT_TRUE(books_->Invoke(kClose, kMethodKind, {}, nullptr).ok());
    EXPECT_TRUE(app_->Invoke(kQuit, kMethodKind, {}, nullptr).ok());
    EXPECT_EQ(app_->Invoke(kWorkbooks, kGetKind, {}, nullptr).text,
              "Application.Workbooks: the application has quit.");
}

TEST_F(Server, CloseWithSaveChangesSavesToTheGivenName) {
    tallytest::TempFolder dir;
    Put(RangeOf("A1"), kValue, {Variant::Bstr("saved on close")});
    const std::string path = dir / "closing.xls";
    EXPECT_TRUE(
        book_->Invoke(kClose, kMethodKind, {Variant::Bool(true), Variant::Bstr(path)}, nullptr)
            .ok());
    // Only the file's first four bytes are checked, against a fixed signature.
    EXPECT_EQ(tallytest::ReadBytes(path).substr(0, 4), "\xD0\xCF\x11\xE0");
    // Never saved and no name: refused, and the workbook stays open.
    DispatchPtr other = Object(books_, kAdd, {}, kMethodKind);
    Status s = other->Invoke(kClose, kMethodKind, {Variant::I4(1)}, nullptr);
    EXPECT_EQ(s.text, "Workbook.Close: no file name was given.");
    EXPECT_TRUE(other->Invoke(kName, kGetKind, {}, nullptr).ok());
}

// SaveAs and Close with SaveChanges over an existing file ask before they
// replace it; No (or nobody to ask) refuses the save and the file stays.
TEST_F(Server, AnExistingFileIsReplacedOnlyAfterYes) {
    tallytest::TempFolder dir;
    // A directory named d.xls lets "d.xls/thesis.odt" place an existing file under a folder whose
    // name looks like a workbook file.
    ASSERT_EQ(mkdir((dir / "d.xls").c_str(), 0755), 0);
    Put(RangeOf("A1"), kValue, {Variant::Bstr("new")});
    const struct {
        const char* name;
        DispId member;
        int answer;  // -1: no answerer installed, else 0 No, 1 Yes
        bool replaced;
    } cases[] = {
        {"book.xls", kSaveAs, -1, false},  {"book.xls", kSaveAs, 0, false},
        {"book.xlsx", kSaveAs, 0, false},  {"d.xls/thesis.odt", kSaveAs, 0, false},
        {"book.xls", kSaveAs, 1, true},    {"d.xls/thesis.odt", kSaveAs, 1, true},
        {"closing.xls", kClose, 0, false}, {"closing.xls", kClose, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " answer " + std::to_string(c.answer));
        const std::string path = dir / c.name;
        // Known content is written at the path before each case, so a replaced file is one whose
        // bytes differ afterwards.
        std::ofstream(path, std::ios::binary) << "someone's thesis";
        std::vector<std::string> asked;
        // The answerer is optional so the -1 case runs with none installed. An emplaced answerer
        // lasts until the end of the iteration.
        std::optional<ScopedQuestionAnswerer> answerer;
        if (c.answer >= 0)
            answerer.emplace([&](const std::string& text, const std::string& caption) {
                asked.push_back(caption + ": " + text);
                return c.answer == 1;
            });
        DispatchPtr book = Object(books_, kAdd, {}, kMethodKind);
        const std::vector<Variant> args =
            c.member == kSaveAs ? std::vector<Variant>{Variant::Bstr(path)}
                                : std::vector<Variant>{Variant::Bool(true), Variant::Bstr(path)};
        const Status s = book->Invoke(c.member, kMethodKind, args, nullptr);
        // Only Yes lets the call succeed. With No, or with no answerer, the call fails with a text
        // naming the member and the path, and the old bytes stay.
        EXPECT_EQ(s.ok(), c.replaced) << s.text;
        if (!c.replaced) {
            EXPECT_EQ(s.text,
                      std::string(c.member == kSaveAs ? "Workbook.SaveAs" : "Workbook.Close") +
                          ": the file '" + path + "' already exists and was not replaced.");
            EXPECT_EQ(tallytest::ReadBytes(path), "someone's thesis");
        } else {
            EXPECT_NE(tallytest::ReadBytes(path), "someone's thesis");
        }
        // With an answerer, exactly one question is asked per case, with a fixed caption and a
        // text that includes the path.
        EXPECT_EQ(asked, c.answer < 0 ? std::vector<std::string>{}
                                      : std::vector<std::string>{
                                            "Microsoft Excel: A file named '" + path +
                                            "' already exists in this location. Do you want "
                                            "to replace it?"});
        // A successful Close has already closed the book. Otherwise the book is closed without
        // saving so it does not carry over into the next case.
        if (!c.replaced || c.member == kSaveAs)
            book->Invoke(kClose, kMethodKind, {Variant::I4(0)}, nullptr);
    }
    // A new name is saved without a question.
    std::vector<std::string> asked;
    // This answerer would refuse, so the save succeeding with no question asked shows that a new
    // path never prompts.
    ScopedQuestionAnswerer answerer([&](const std::string& text, const std::string&) {
        asked.push_back(text);
        return false;
    });
    EXPECT_TRUE(
        book_->Invoke(kSaveAs, kMethodKind, {Variant::Bstr(dir / "new.xls")}, nullptr).ok());
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace server_test
}  // namespace automation
