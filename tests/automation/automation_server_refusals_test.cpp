// What the in-process spreadsheet server refuses, and with which text: a
// table of refused calls, sheet names checked as the spreadsheet program
// checks them, and random calls that are each answered or refused.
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

// Describes one refused call: the object to call it on (an index into the test's objects array),
// the member, the call kind and arguments, the code the call must fail with, and a piece of text
// the refusal must contain.
struct Rejection {
    const char* what;
    int object;  // 0 app, 1 workbooks, 2 workbook, 3 worksheets, 4 worksheet, 5 range A1:B2, 6
                 // font, 7 interior
    DispId id;
    InvokeKind kind;
    std::vector<Variant> args;
    HResult code;
    const char* text;
};

TEST_F(Server, RefusesWhatTheSpreadsheetProgramRefuses) {
    // The range A1:B2 also supplies objects 6 and 7, its font and its interior, fetched through
    // the fixture's Object helper.
    DispatchPtr range = RangeOf("A1", "B2");
    DispatchPtr objects[] = {app_,
                             books_,
                             book_,
                             sheets_,
                             sheet_,
                             range,
                             Object(range, kFont),
                             Object(range, kInterior)};
    const Variant missing = Variant::Missing();
    // Texts are matched as substrings, so some cases give the whole message and others only its
    // telling part. Several cases rely on the fixture's workbook having 3 sheets, so sheet 4 and
    // sheet 0 both fail, and on the range's address being $A$1:$B$2. Limits are tried just past
    // their edge: 32768 characters, a row height of 410 against 409.5, a width of 256, colour
    // index 57 and font size 0. kAlignLeft is refused only because it is put as a vertical
    // alignment. A Missing file name for SaveAs counts as a required argument left out.
    const Rejection cases[] = {
        {"unknown identifier",
         0,
         0x999,
         kGetKind,
         {},
         hr::kMemberNotFound,
         "Application has no member with dispatch identifier 0x999."},
        {"method called as get",
         0,
         kQuit,
         kGetKind,
         {},
         hr::kMemberNotFound,
         "Application.Quit (0x12E) cannot be called as get."},
        {"read-only property put",
         4,
         kUsedRange,
         kPutKind,
         {Variant::I4(1)},
         hr::kMemberNotFound,
         "Worksheet.UsedRange (0x19C) cannot be called as put."},
        {"Item put on Worksheets",
         3,
         kItem,
         kPutKind,
         {Variant::I2(1), Variant::I4(1)},
         hr::kMemberNotFound,
         "cannot be called as put"},
        {"Count is Worksheets', not Workbook's",
         2,
         kCount,
         kGetKind,
         {},
         hr::kMemberNotFound,
         "Workbook has no member with dispatch identifier 0x76."},
        {"Visible from a word",
         0,
         kVisible,
         kPutKind,
         {Variant::Bstr("maybe")},
         hr::kTypeMismatch,
         "Application.Visible: argument 1 (BSTR \"maybe\") is not true or false."},
        {"too many arguments",
         3,
         kCount,
         kGetKind,
         {Variant::I4(1)},
         hr::kBadParamCount,
         "Worksheets.Count: takes 0 argument(s), got 1."},
        {"template file",
         1,
         kAdd,
         kMethodKind,
         {Variant::Bstr("/tmp/t.xlt")},
         hr::kException,
         "Workbooks.Add: templates other than a blank worksheet"},
        {"sheet 4 of 3",
         3,
         kItem,
         kGetKind,
         {Variant::I2(4)},
         hr::kBadIndex,
         "Worksheets.Item: there is no worksheet 4; the workbook has 3."},
        {"sheet 0", 3, kItem, kGetKind, {Variant::I2(0)}, hr::kBadIndex, "there is no worksheet 0"},
        {"sheet by unknown name",
         3,
         kItem,
         kGetKind,
         {Variant::Bstr("Sheet9")},
         hr::kBadIndex,
         "there is no worksheet named \"Sheet9\"."},
        {"index missing",
         3,
         kItem,
         kGetKind,
         {missing},
         hr::kParamNotFound,
         "argument 1 is required."},
        {"bad reference",
         4,
         kRange,
         kGetKind,
         {Variant::Bstr("A0")},
         hr::kException,
         "Worksheet.Range: \"A0\" is not a cell reference."},
        {"beyond the last column",
         4,
         kRange,
         kGetKind,
         {Variant::Bstr("XFE1")},
         hr::kException,
         "is not a cell reference"},
        {"cell above the sheet",
         5,
         kItem,
         kGetKind,
         {Variant::I4(0), Variant::I4(1)},
         hr::kBadIndex,
         "Range.Item: cell (0, 1) of $A$1:$B$2 lies outside the sheet."},
        {"Item put without value",
         5,
         kItem,
         kPutKind,
         {Variant::I4(1)},
         hr::kBadParamCount,
         "takes 2 to 3 argument(s), got 1."},
        {"object into a cell",
         5,
         kValue,
         kPutKind,
         {Variant::Object(range)},
         hr::kTypeMismatch,
         "DISPATCH Range cannot be put into a cell."},
        {"text over 32767",
         5,
         kValue,
         kPutKind,
         {Variant::Bstr(std::string(32768, 'x'))},
         hr::kException,
         "a cell holds at most 32767 characters"},
        {"row height",
         5,
         kRowHeight,
         kPutKind,
         {Variant::I4(410)},
         hr::kException,
         "0 to 409.5 points"},
        {"column width",
         5,
         kColumnWidth,
         kPutKind,
         {Variant::I4(256)},
         hr::kException,
         "0 to 255 characters"},
        {"alignment",
         5,
         kHorizontalAlignment,
         kPutKind,
         {Variant::I4(99)},
         hr::kException,
         "99 is not a horizontal alignment."},
        {"vertical left",
         5,
         kVerticalAlignment,
         kPutKind,
         {Variant::I4(kAlignLeft)},
         hr::kException,
         "-4131 is not a vertical alignment."},
        {"font colour index",
         6,
         kColorIndex,
         kPutKind,
         {Variant::I4(57)},
         hr::kException,
         "Font.ColorIndex: a colour index is 1 to 56 or automatic (-4105), not 57."},
        {"font size", 6, kSize, kPutKind, {Variant::I4(0)}, hr::kException, "1 to 409 points"},
        {"font name",
         6,
         kName,
         kPutKind,
         {Variant::Bstr("")},
         hr::kException,
         "1 to 31 characters"},
        {"font name with a tab",
         6,
         kName,
         kPutKind,
         {Variant::Bstr("Arial\t")},
         hr::kException,
         "cannot hold a control character"},
        {"negative colour",
         7,
         kColor,
         kPutKind,
         {Variant::R8(-1)},
         hr::kException,
         "Interior.Color: a colour value is a whole number from 0 to 16777215."},
        {"SaveAs format",
         2,
         kSaveAs,
         kMethodKind,
         {Variant::Bstr("/tmp/x.xls"), Variant::I4(6)},
         hr::kException,
         "Workbook.SaveAs: file format 6 is not supported."},
        {"SaveAs password",
         2,
         kSaveAs,
         kMethodKind,
         {Variant::Bstr("/tmp/x.xls"), missing, Variant::Bstr("pw")},
         hr::kException,
         "saving with a password is not supported."},
        {"SaveAs no name",
         2,
         kSaveAs,
         kMethodKind,
         {missing},
         hr::kParamNotFound,
         "argument 1 is required."},
    };
    // Each case invokes the chosen object directly, so the fixture's objects are shared by all
    // cases. A case that wrongly succeeded could change the state that later cases see.
    for (const Rejection& c : cases) {
        // The result starts as I4(5), so checking that it is Empty shows the refusal cleared the
        // output rather than leaving it alone.
        Variant result = Variant::I4(5);
        Status s = objects[c.object]->Invoke(c.id, c.kind, c.args, &result);
        EXPECT_EQ(s.code, c.code) << c.what << ": " << s.text;
        EXPECT_NE(s.text.find(c.text), std::string::npos) << c.what << ": " << s.text;
        EXPECT_TRUE(result.IsEmpty()) << c.what;
    }
}

// Each case renames the same sheet, so an accepted name stays on it until the next case. The
// length limit counts characters, not bytes, as the 31-character, 93-byte name shows. Names
// compare without regard to case, so "sheet2" clashes with the workbook's Sheet2 and "history"
// hits the reserved History.
TEST_F(Server, SheetNamesAreCheckedAsTheSpreadsheetProgramChecksThem) {
    const std::string name31(31, 'n');
    const struct {
        std::string name;
        const char* problem;  // nullptr: accepted
    } cases[] = {
        {"20140810 090503_OPERATOR_A7", nullptr},
        {"20140810 090503_OPERATOR_ABCDE", nullptr},  // 30
        {name31, nullptr},
        {"二〇一四年八月十日的记录表格二〇一四年八月十日的记录表格一",
         nullptr},  // 31 characters, 93 bytes
        {"20140810 090503_OPERATOR_ABCDEFG",
         "has 32 characters; a sheet name may have at most 31."},
        {name31 + "x", "has 32 characters"},
        {"", "A sheet name cannot be empty."},
        {"a:b", "contains ':'"},
        {"a\\b", "contains '\\'"},
        {"a/b", "contains '/'"},
        {"a?b", "contains '?'"},
        {"a*b", "contains '*'"},
        {"a[b", "contains '['"},
        {"a]b", "contains ']'"},
        {"'quoted", "begins or ends with an apostrophe"},
        {"quoted'", "begins or ends with an apostrophe"},
        {"history", "\"History\" is reserved"},
        // A .xlsx file cannot keep these in a name (XML 1.0).
        {std::string("a\0b", 3), "contains a control character"},
        {"tab\there", "contains a control character"},
        {"\xEF\xBF\xBF", "contains a control character, U+FFFE or U+FFFF"},
        {"sheet2", "already has a sheet named \"Sheet2\"."},
    };
    for (const auto& c : cases) {
        Status s = sheet_->Invoke(kName, kPutKind, {Variant::Bstr(c.name)}, nullptr);
        if (!c.problem) {
            EXPECT_TRUE(s.ok()) << c.name << ": " << s.text;
            // An accepted name must read back exactly as it was put, including the CJK text.
            EXPECT_EQ(Value(sheet_, kName).bstr(), c.name);
        } else {
            EXPECT_EQ(s.code, hr::kException) << c.name;
            // rfind with a start of 0 can only match at position 0, so this checks that each
            // refusal begins with the member's prefix.
            EXPECT_EQ(s.text.rfind("Worksheet.Name: ", 0), 0u) << s.text;
            EXPECT_NE(s.text.find(c.problem), std::string::npos) << c.name << ": " << s.text;
        }
    }
    // Renaming a sheet to its own name is no clash.
    Put(sheet_, kName, {Variant::Bstr("Sheet1")});
    Put(sheet_, kName, {Variant::Bstr("SHEET1")});
    // A name that is not text gives kTypeMismatch, not the kException used for names that break
    // the rules.
    EXPECT_EQ(sheet_->Invoke(kName, kPutKind, {Variant::I4(5)}, nullptr).code, hr::kTypeMismatch);
}

// Calls made of random identifiers, kinds and arguments on every kind of
// object (fixed seed): each one either works or is refused with a text,
// and nothing crashes (this test runs under the sanitizers too).
TEST_F(Server, RandomCallsAreAnsweredOrRefusedWithAText) {
    // The seed is fixed, so every run makes the same 20000 calls. The generator is a linear
    // congruential one, whose low bits repeat with short periods, so the shift by 8 drops them
    // before the remainder is taken.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const DispId ids[] = {kWorkbooks,
                          kQuit,
                          kVisible,
                          kAdd,
                          kClose,
                          kName,
                          kWorksheets,
                          kSaveAs,
                          kItem,
                          kCount,
                          kDelete,
                          kCells,
                          kColumns,
                          kRows,
                          kRange,
                          kUsedRange,
                          kValue,
                          kAddress,
                          kColumnWidth,
                          kRowHeight,
                          kMerge,
                          kHorizontalAlignment,
                          kVerticalAlignment,
                          kFont,
                          kInterior,
                          kSize,
                          kBold,
                          kColorIndex,
                          kColor,
                          0x7777};
    // The pool mixes ordinary and edge values: Empty, Missing, numbers of both signs, a very large
    // real, a Bool, good and bad references, invalid UTF-8, a 40-character text and an error
    // value. Most calls therefore get arguments of the wrong kind or out of range.
    const Variant pool[] = {Variant(),
                            Variant::Missing(),
                            Variant::I2(-1),
                            Variant::I2(2),
                            Variant::I4(0),
                            Variant::I4(3),
                            Variant::I4(1048577),
                            Variant::I4(-4108),
                            Variant::R8(1e300),
                            Variant::R8(24.5),
                            Variant::Bool(true),
                            Variant::Bstr("A1"),
                            Variant::Bstr("B2:C3"),
                            Variant::Bstr("x:y"),
                            Variant::Bstr("\xFF\xFE bad"),
                            Variant::Bstr(std::string(40, 'w')),
                            Variant::Error(hr::kTypeMismatch)};
    // The list starts with the fixture's five objects. Dispatch results are added as they come, so
    // later calls can reach objects obtained along the way, such as ranges and fonts.
    std::vector<DispatchPtr> objects = {app_, books_, book_, sheets_, sheet_};
    const InvokeKind kinds[] = {kGetKind, kPutKind, kMethodKind};
    tallytest::TempFolder dir;
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
        DispatchPtr target = objects[next(static_cast<std::uint32_t>(objects.size()))];
        const DispId id = ids[next(sizeof ids / sizeof ids[0])];
        // The skip comes after target and id are drawn, so the sequence of draws, and with it the
        // whole run, stays the same. Saving, quitting or closing could end the session that the
        // later calls need.
        if (id == kSaveAs || id == kQuit || id == kClose) continue;  // keep the session alive
        std::vector<Variant> args;
        // Each call gets zero to three arguments, drawn with repetition from the pool.
        const std::uint32_t count = next(4);
        for (std::uint32_t k = 0; k < count; ++k)
            args.push_back(pool[next(sizeof pool / sizeof pool[0])]);
        Variant result;
        // The call kind is drawn on its own, so a member is also tried in kinds it does not
        // support.
        Status s = target->Invoke(id, kinds[next(3)], args, &result);
        if (s.ok()) {
            ++answered;
            // The cap of 64 objects bounds the list's growth over the 20000 calls.
            if (result.type() == VarType::Dispatch && objects.size() < 64)
                objects.push_back(result.object());
        } else {
            // Every refusal must give a reason and leave the result Empty, whatever the object,
            // member or arguments.
            EXPECT_FALSE(s.text.empty()) << target->TypeName() << " " << id;
            EXPECT_TRUE(result.IsEmpty());
        }
    }
    // This guards against a run in which nearly every call is refused, which would exercise only
    // the refusal paths.
    EXPECT_GT(answered, 50);
    // Whatever was built can still be saved, or is refused with a reason.
    for (const char* name : {"random.xls", "random.xlsx"}) {
        Status s = book_->Invoke(kSaveAs, kMethodKind, {Variant::Bstr(dir / name)}, nullptr);
        if (!s.ok()) {
            EXPECT_FALSE(s.text.empty());
        }
    }
}

}  // namespace
}  // namespace server_test
}  // namespace automation
