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
    const std::vector<std::string> expected = testing::OneRecordExportCalls(input.path);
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
