// The recording stand-in that tests of the export register in place of the
// server: the calls the export makes, in order, with their argument types.
#include "tests/automation/recording_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/com_runtime.h"
#include "automation/excel_server.h"
#include "automation/variant.h"
#include "tests/automation/export_script.h"
#include "tests/automation/server_fixture.h"
#include "tests/automation/workbook_reader.h"
#include "tests/support/temp_folder.h"

namespace automation {
namespace server_test {
namespace {

// The listing the export's test compares against: one record, every call
// in order, with its argument types.
TEST(RecordingServerTest, RecordsTheExportCallsInOrder) {
    RecordingServer excel;
    tallytest::TempFolder dir;
    testing::ExportInput input;
    input.rows = testing::SampleRecords(1);
    input.path = dir / "one.xls";
    ASSERT_TRUE(testing::RunExport(input).ok());
    const std::string missing = "ERROR 0x80020004";
    const std::vector<std::string> expected = {
        "Application#1.Visible 0x22E put(BOOL false)",
        "Application#1.Workbooks 0x23C get() -> Workbooks#2",
        "Workbooks#2.Add 0xB5 method(" + missing + ") -> Workbook#3",
        "Workbook#3.Name 0x6E get() -> BSTR \"Book1\"",
        "Workbook#3.Worksheets 0x1EE get() -> Worksheets#4",
        "Worksheets#4.Count 0x76 get() -> I4 3",
        "Worksheets#4.Item 0xAA get(I2 3) -> Worksheet#5",
        "Worksheet#5.Delete 0x75 method()",
        "Worksheets#4.Item 0xAA get(I2 2) -> Worksheet#6",
        "Worksheet#6.Delete 0x75 method()",
        "Worksheets#4.Item 0xAA get(I2 1) -> Worksheet#7",
        "Worksheet#7.Name 0x6E put(BSTR \"20140810 090503_OPERATOR_A7\")",
        "Worksheet#7.Columns 0xF1 get() -> Range#8",
        "Range#8.Item 0xAA get(I4 1, " + missing + ") -> Range#9",
        "Range#9.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 2, " + missing + ") -> Range#10",
        "Range#10.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 3, " + missing + ") -> Range#11",
        "Range#11.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 4, " + missing + ") -> Range#12",
        "Range#12.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 5, " + missing + ") -> Range#13",
        "Range#13.ColumnWidth 0xF2 put(I4 20)",
        "Worksheet#7.Range 0xC5 get(BSTR \"A1\", BSTR \"G1\") -> Range#14",
        "Range#14.Merge 0x234 method(I4 0)",
        "Range#14.RowHeight 0x110 put(I4 24)",
        "Range#14.Font 0x92 get() -> Font#15",
        "Font#15.Name 0x6E put(BSTR \"宋体\")",
        "Font#15.ColorIndex 0x61 put(I4 11)",
        "Font#15.Size 0x68 put(I4 16)",
        "Font#15.Bold 0x60 put(I4 1)",
        "Range#14.Interior 0x81 get() -> Interior#16",
        "Interior#16.Color 0x63 put(R8 52479)",
        "Range#14.Item 0xAA put(I4 1, I4 1, BSTR \"2014-08-10 09:05:03 Card Counter Record\")",
        "Worksheet#7.Range 0xC5 get(BSTR \"A2\", BSTR \"G2\") -> Range#17",
        "Range#17.RowHeight 0x110 put(I4 18)",
        "Range#17.Font 0x92 get() -> Font#18",
        "Font#18.Bold 0x60 put(I4 1)",
        "Range#17.Interior 0x81 get() -> Interior#19",
        "Interior#19.Color 0x63 put(R8 10092543)",
        "Range#17.Item 0xAA put(I4 1, I4 1, BSTR \"NUMBER\")",
        "Range#17.Item 0xAA put(I4 1, I4 2, BSTR \"SINGLE QUANTITY\")",
        "Range#17.Item 0xAA put(I4 1, I4 3, BSTR \"SUM OF COUNT\")",
        "Range#17.Item 0xAA put(I4 1, I4 4, BSTR \"OPERATOR\")",
        "Range#17.Item 0xAA put(I4 1, I4 5, BSTR \"RECORD TIME\")",
        "Worksheet#7.Cells 0xEE get() -> Range#20",
        "Range#20.Item 0xAA put(I4 3, I4 1, BSTR \"1\")",
        "Range#20.Item 0xAA put(I4 3, I4 2, BSTR \"101\")",
        "Range#20.Item 0xAA put(I4 3, I4 3, BSTR \"101\")",
        "Range#20.Item 0xAA put(I4 3, I4 4, BSTR \"A7\")",
        "Range#20.Item 0xAA put(I4 3, I4 5, BSTR \"2014-08-10 00:00:01\")",
        "Worksheet#7.UsedRange 0x19C get() -> Range#21",
        "Range#21.HorizontalAlignment 0x88 put(I4 -4108)",
        "Range#21.VerticalAlignment 0x89 put(I4 -4108)",
        "Workbook#3.SaveAs 0x785 method(BSTR \"" + input.path + "\", " + missing + ", " + missing +
            ", " + missing + ", " + missing + ", " + missing + ", I4 0, " + missing + ", " +
            missing + ", " + missing + ", " + missing + ", " + missing + ")",
        "Workbook#3.Close 0x115 method(I4 0, BSTR \"Book1\", " + missing + ")",
        "Workbooks#2.Close 0x115 method()",
        "Application#1.Quit 0x12E method()",
    };
    EXPECT_EQ(excel.log().Lines(), expected);
    // Every object handed out was released, the application last.
    const auto all = excel.log().LinesWithReleases();
    EXPECT_EQ(all.back(), "release Application#1");
    EXPECT_EQ(all.size(), expected.size() + 21);
    // The server behind the recorder did the work.
    EXPECT_EQ(tallytest::ReadBytes(input.path).substr(0, 4), "\xD0\xCF\x11\xE0");
}

TEST(RecordingServerTest, InjectedFailureStopsTheRunWithItsText) {
    RecordingServer excel;
    excel.log().FailOn("Workbook", kSaveAs, kMethodKind,
                       Status::Error(hr::kException, "Disk full."));
    tallytest::TempFolder dir;
    testing::ExportInput input;
    input.rows = testing::SampleRecords(2);
    input.path = dir / "never.xls";
    Status s = testing::RunExport(input);
    EXPECT_EQ(s.code, hr::kException);
    EXPECT_EQ(s.text, "Disk full.");
    EXPECT_TRUE(tallytest::ReadBytes(input.path).empty());
    const auto lines = excel.log().Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Workbook#3.SaveAs 0x785 method(BSTR"),
              std::string::npos);
    EXPECT_NE(lines[lines.size() - 2].find(" !! Disk full."), std::string::npos);
    EXPECT_EQ(lines.back(), "Application#1.Quit 0x12E method()");
}

// A refusal of the server itself (not an injected one) stops the export
// at that call: a record text longer than a cell holds.
TEST(RecordingServerTest, ServerRefusalsAreRecordedWithTheirText) {
    RecordingServer excel;
    testing::ExportInput input;
    input.rows = testing::SampleRecords(2);
    input.rows[0].quantity = std::string(32768, 'x');
    Status s = testing::RunExport(input);
    EXPECT_EQ(s.code, hr::kException);
    EXPECT_NE(s.text.find("at most 32767 characters"), std::string::npos) << s.text;
    const auto lines = excel.log().Lines();
    const std::string refused = "Range#20.Item 0xAA put(I4 3, I4 2, BSTR \"" +
                                input.rows[0].quantity + "\") !! Range.Item: ";
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(refused, 0) == 0;
    });
    ASSERT_NE(at, lines.end());
    // Nothing more of the sheet is written; the server is told to quit.
    EXPECT_EQ(std::next(at)->rfind("Application#1.Quit", 0), 0u) << *std::next(at);
}

TEST(RecordingServerTest, ObjectArgumentsAreUnwrappedForTheServer) {
    RecordingServer excel;
    InitializeThread();
    DispatchPtr app;
    ASSERT_TRUE(CreateObject(kExcelProgId, &app).ok());
    Variant books, book, sheets, sheet, a1, b3, both;
    ASSERT_TRUE(app->Invoke(kWorkbooks, kGetKind, {}, &books).ok());
    ASSERT_TRUE(books.object()->Invoke(kAdd, kMethodKind, {}, &book).ok());
    ASSERT_TRUE(book.object()->Invoke(kWorksheets, kGetKind, {}, &sheets).ok());
    ASSERT_TRUE(sheets.object()->Invoke(kItem, kGetKind, {Variant::I4(1)}, &sheet).ok());
    ASSERT_TRUE(sheet.object()->Invoke(kRange, kGetKind, {Variant::Bstr("A1")}, &a1).ok());
    ASSERT_TRUE(sheet.object()->Invoke(kRange, kGetKind, {Variant::Bstr("B3")}, &b3).ok());
    ASSERT_TRUE(sheet.object()->Invoke(kRange, kGetKind, {a1, b3}, &both).ok());
    Variant address;
    ASSERT_TRUE(both.object()->Invoke(kAddress, kGetKind, {}, &address).ok());
    EXPECT_EQ(address.bstr(), "$A$1:$B$3");
    EXPECT_EQ(excel.log().Lines()[6],
              "Worksheet#5.Range 0xC5 get(DISPATCH Range#6, DISPATCH Range#7) -> Range#8");
    UninitializeThread();
}

}  // namespace
}  // namespace server_test
}  // namespace automation
