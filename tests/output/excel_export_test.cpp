// The "Export EXCEL" button of the real main window: the calls it makes on
// the spreadsheet server (recorded), the files it saves (read back with
// xlrd and openpyxl), and every way out of it.
#include <QApplication>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/output/record_sheet.h"
#include "app/window/resource.h"
#include "automation/com_runtime.h"
#include "automation/excel_server.h"
#include "tests/app/main_window_fixture.h"
#include "tests/automation/export_script.h"
#include "tests/automation/recording_server.h"
#include "tests/automation/workbook_reader.h"
#include "tests/support/temp_folder.h"

namespace {

using automation::DispatchPtr;
using automation::DispId;
using automation::InvokeKind;
using automation::RecordingServer;
using automation::Status;
using automation::Variant;
using automation::testing::ReadWorkbook;
namespace excel = automation::excel;

const std::string kMissing = "ERROR 0x80020004";

// Joins log lines with a newline after each, so that a failed expectation prints the whole call
// log one call per line; an empty list gives an empty string.
std::string Dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// An exact whole-line match, not a substring search, so the wanted text must carry every attribute
// the reader prints for that line.
bool Has(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Keeps the lines that begin with head, in their original order; rfind from position 0 only tests
// the prefix, so a head ending in a space such as "cell 0 A3 " does not also pick up "cell 0 A30".
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

// The visible "Please Wait" window's bar, or -1 when none is shown.
int WaitWindowProgress() {
    // Returns at the first visible top-level window titled "Please Wait", so hidden or destroyed
    // wait windows count as none.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() != "Please Wait" || !w->isVisible()) continue;
        auto* bar = w->findChild<QProgressBar*>();
        // -2 tells a wait window without a progress bar apart from no wait window at all (-1), and
        // both differ from any real bar value 0..100.
        return bar ? bar->value() : -2;
    }
    return -1;
}

// Stands between the export and the real server: `hook` sees every call
// (and may rewrite its arguments) before the server does; objects handed
// back are wrapped alike.
class Tap : public automation::Dispatch {
  public:
    using Hook = std::function<void(const std::string& type, DispId, InvokeKind,
                                    std::vector<Variant>* args)>;
    // Each Tap owns a reference to the object it wraps and a copy of the same hook, so every
    // object reached through it reports to one hook.
    Tap(DispatchPtr inner, Hook hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
    const char* TypeName() const override { return inner_->TypeName(); }
    std::string MemberName(DispId id) const override { return inner_->MemberName(id); }
    // Lets the hook see and rewrite the arguments of every call, then forwards the call and wraps
    // any object it returns.
    Status Invoke(DispId id, InvokeKind kind, const std::vector<Variant>& args,
                  Variant* result) override {
        // A copy, because the caller's arguments are const; the hook rewrites only what the server
        // receives.
        std::vector<Variant> passed = args;
        // The type name comes from the wrapped object, so hooks can filter on "Workbooks",
        // "Worksheet" or "Range" exactly as the server names them.
        hook_(inner_->TypeName(), id, kind, &passed);
        Variant value;
        Status status = inner_->Invoke(id, kind, passed, &value);
        // Wrapping returned objects is what extends the tap from the Application down to
        // Workbooks, Worksheet and Range; a null object is passed through unwrapped.
        if (value.type() == automation::VarType::Dispatch && value.object())
            value = Variant::Object(std::make_shared<Tap>(value.object(), hook_));
        // The call is made even when the caller wants no result, so the status and any side
        // effects of the server stay the same.
        if (result) *result = value;
        return status;
    }

    // Builds a factory that creates the real spreadsheet server and wraps it; when creation fails
    // it returns nullptr and leaves the failure status as the real factory set it.
    static automation::ServerFactory Factory(Hook hook) {
        return [hook](Status* failure) -> DispatchPtr {
            DispatchPtr app = automation::ExcelServerFactory()(failure);
            return app ? std::make_shared<Tap>(app, hook) : nullptr;
        };
    }

  private:
    DispatchPtr inner_;
    Hook hook_;
};

class ExcelExportTest : public MainWindowTest {
  protected:
    // The fixture clock fixes the time used in both the sheet name and the title, and the operator
    // text "A7" appears in the sheet name and in every record's D column.
    ExcelExportTest() {
        clock.now.tm_sec = 3;  // 2014-08-10 09:05:03
        dlg.Create();
        dlg.Session().settings().operatorText = "A7";
    }

    // `count` records, newest first, as the list shows them.
    void AddRecords(int count) {
        // SampleRecords lists rows newest first, as the window's list shows them.
        const auto rows =
            automation::testing::SampleRecords(count, dlg.Session().settings().operatorText);
        // Puts the oldest row first, so the list ends with rows[0] on top; with three records, row
        // 3 of the sheet then holds record "3", as the read-back test expects.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) dlg.Session().PutRecord(*row);
    }

    // The folder beside the program that the Save dialog opens in; the export makes it, which the
    // first test checks.
    std::string ExportFolder() { return location.Folder() + "Export Files"; }

    // Presses the button once, answering the Save dialog with `answer`
    // (nullopt: cancelled).
    void Export(std::optional<std::string> answer) {
        // A single queued answer, so each press consumes exactly one Save dialog reply; a
        // cancelled dialog is queued as nullopt.
        dialogs.savePaths = {std::move(answer)};
        dlg.SendCommand(IDC_EXPORT_EXCEL);
        // Every exit path of the export must undo its own thread initialisation, so the count
        // after the press equals the count before.
        EXPECT_EQ(automation::ThreadInitCount(), initsBefore);
        // Also checked on every path, including refusals and the missing server, so no wait window
        // is left on screen.
        EXPECT_EQ(WaitWindowProgress(), -1) << "the wait window outlived the export";
    }

    // Taken when the fixture is built; a test that initialises the thread itself must reset it
    // before pressing the button.
    int initsBefore = automation::ThreadInitCount();
    tallytest::TempFolder out;
    CMytallydeskDlg dlg;
};

TEST_F(ExcelExportTest, OneRecordMakesEveryCallInOrderWithItsArgumentTypes) {
    RecordingServer excel;
    AddRecords(1);
    // The path the file must end up at, with the ".xls" the dialog adds to the bare answer below.
    const std::string path = out / "one.xls";
    Export(out / "one");  // the dialog gives a bare name its ".xls"

    // The full expected call sequence for one record, shared with the automation tests so both
    // check the same script.
    const std::vector<std::string> expected = automation::testing::OneRecordExportCalls(path);
    EXPECT_EQ(excel.log().Lines(), expected);
    // After Quit the held references go, the application last.
    const auto all = excel.log().LinesWithReleases();
    // The last six entries of the log including releases must be these releases, which also proves
    // that nothing is called after Quit.
    const std::vector<std::string> releases(all.end() - 6, all.end());
    EXPECT_EQ(releases, (std::vector<std::string>{"release Range#21", "release Worksheet#7",
                                                  "release Worksheets#4", "release Workbook#3",
                                                  "release Workbooks#2", "release Application#1"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // The streamed message is evaluated only when the expectation fails, that is when at least one
    // text was shown, so Texts()[0] exists there.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts()[0];

    // The Save dialog: opened in "Export Files" beside the program, which was
    // made for it; no proposed name, no overwrite prompt.
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    const SaveFileRequest& request = dialogs.saveRequests[0];
    // Compared byte for byte, including the non-ASCII label and the trailing "||" that ends the
    // filter list.
    EXPECT_EQ(request.filter, "Excel 文件(*.xls)|*.xls|All Files(*.*)|*.*||");
    EXPECT_EQ(request.initialFolder, ExportFolder());
    EXPECT_EQ(request.defaultExt, "xls");
    EXPECT_EQ(request.fileName, "");
    EXPECT_FALSE(request.overwritePrompt);
    EXPECT_TRUE(std::filesystem::is_directory(ExportFolder()));
}

TEST_F(ExcelExportTest, WaitWindowIsPaintedFirstAndReachesTheEndBeforeTheLastRecord) {
    // Progress seen as each record's first cell is written, and whether the
    // window was up when the sheet was named (before the loop).
    std::vector<int> seen;
    // Starts at -1 so that if the Name call is never seen the check against 0 fails instead of
    // passing by chance.
    int atName = -1;
    automation::ScopedServerRegistration tap(
        automation::kExcelProgId, Tap::Factory([&](const std::string& type, DispId id,
                                                   InvokeKind kind, std::vector<Variant>* args) {
            // The sheet is named before any record is written, so a reading of 0 means the window
            // was already shown with its bar still at zero.
            if (type == "Worksheet" && id == excel::kName) atName = WaitWindowProgress();
            // A put of Range.Item with row >= 3 and column 1 is the first cell of a record row,
            // since rows 1 and 2 hold the title and the headers.
            if (type == "Range" && id == excel::kItem && kind == InvokeKind::PropertyPut &&
                (*args)[0].i4() >= 3 && (*args)[1].i4() == 1)
                seen.push_back(WaitWindowProgress());
        }));
    AddRecords(3);
    Export(out / "three.xls");
    EXPECT_EQ(atName, 0);
    // For three records the bar reads k*100/3 in integers as record k starts: 33, 66, then 100, so
    // it reaches the end while the last record is still being written.
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));

    seen.clear();
    // A fresh list of one record, to check that a lone record gets 100 straight away rather than
    // 0.
    dlg.Session().ClearRecords();
    AddRecords(1);
    Export(out / "single.xls");
    EXPECT_EQ(seen, std::vector<int>{100});
}

// What the readers find, through the window, for both file formats.
TEST_F(ExcelExportTest, SavedWorkbooksReadBackWithTitleHeadersRecordsAndFormats) {
    AddRecords(3);
    struct Case {
        const char* name;
        std::string width;  // xlrd reports the stored 1/256 units
        std::string title;  // font and fill of the title
    };
    // The same three records saved once in each format; the sheet name and the title are identical
    // because the clock and the operator do not change.
    const Case cases[] = {
        {"report.xls", "5302",
         "font=\"宋体\" size=16 bold=1 color=000080 fill=FFCC00 h=center v=center cidx=18 "
         "pidx=51"},
        {"report.xlsx", "20.7109",
         "font=\"宋体\" size=16 bold=1 color=000080 fill=FFCC00 h=center v=center"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case saves to its own file, so the second read cannot see the first file.
        Export(out / c.name);
        const auto lines = ReadWorkbook(out / c.name);
        for (const std::string& wanted : {
                 // Sheet name made of date, time and operator text; the title row is merged across
                 // A to G.
                 std::string("sheet 0 \"20140810 090503_OPERATOR_A7\""),
                 std::string("merged 0 A1:G1"),
                 "colwidth 0 A " + c.width,
                 "colwidth 0 E " + c.width,
                 std::string("rowheight 0 1 24"),
                 std::string("rowheight 0 2 18"),
                 "cell 0 A1 text \"2014-08-10 09:05:03 Card Counter Record\" " + c.title,
             })
            EXPECT_TRUE(Has(lines, wanted)) << wanted << "\n" << Dump(lines);
        // Exactly one sheet is reported, so no extra default sheet survives in either format.
        EXPECT_EQ(Starting(lines, "sheet ").size(), 1u);
        // Exactly five column widths are reported, of which A and E are checked by value.
        EXPECT_EQ(Starting(lines, "colwidth ").size(), 5u);
        // Headers in row 2, records from row 3 newest first, all as text,
        // header fill FFFF99, every used cell centred.
        const std::vector<std::pair<std::string, std::string>> texts = {
            {"A2", "NUMBER"}, {"E2", "RECORD TIME"}, {"A3", "3"},   {"D3", "A7"},
            {"A4", "2"},      {"A5", "1"},           {"C5", "101"}, {"E5", "2014-08-10 00:00:01"},
        };
        // Each referenced cell appears exactly once, starts with its text, is centred, and has the
        // header fill exactly when it lies in row 2; ref[1] works as the row because every
        // reference here is one letter and one digit.
        for (const auto& [ref, text] : texts) {
            const auto cell = Starting(lines, "cell 0 " + ref + " ");
            ASSERT_EQ(cell.size(), 1u) << ref << "\n" << Dump(lines);
            EXPECT_EQ(cell[0].find("cell 0 " + ref + " text \"" + text + "\" "), 0u) << cell[0];
            EXPECT_NE(cell[0].find(" h=center v=center"), std::string::npos) << cell[0];
            EXPECT_EQ(cell[0].find(" fill=FFFF99 ") != std::string::npos, ref[1] == '2') << cell[0];
        }
        // Three records fill rows 3 to 5, so row 6 must be empty.
        EXPECT_TRUE(Starting(lines, "cell 0 A6 ").empty());
    }
}

TEST_F(ExcelExportTest, ChosenPathGetsXlsOnlyWhenItHoldsNoXls) {
    // The rule itself.
    const std::pair<const char*, const char*> rule[] = {
        {"/out/report", "/out/report.xls"},
        {"/out/report.XLS", "/out/report.XLS.xls"},
        {"/data.xls/book", "/data.xls/book"},
        {"/out/report.xlsx", "/out/report.xlsx"},
    };
    // Called directly: ".xls" is added only when the path contains ".xls" nowhere, and the test is
    // case-sensitive, so ".XLS" still gets the suffix, while a folder named "data.xls" or a
    // ".xlsx" name is left unchanged.
    for (const auto& [chosen, saved] : rule) EXPECT_EQ(WorkbookSavePath(chosen), saved) << chosen;

    // Through the window, where a bare name first gets the dialog's default
    // extension.
    std::filesystem::create_directory(out / "data.xls");
    // Through the window, a bare name first gets ".xls" from the dialog, so "book" becomes
    // "book.xls", while "book.txt" keeps its extension and is saved unchanged because its folder
    // already holds ".xls".
    const std::pair<std::string, std::string> typed[] = {
        {out / "report", out / "report.xls"},
        {out / "report.XLS", out / "report.XLS.xls"},
        {out / "data.xls/book", out / "data.xls/book.xls"},
        {out / "data.xls/book.txt", out / "data.xls/book.txt"},
    };
    AddRecords(1);
    for (const auto& [answer, saved] : typed) {
        // A fresh server for each answer restarts the object numbering, so the SaveAs is always
        // logged on Workbook#3.
        RecordingServer excel;
        Export(answer);
        const auto saves = Starting(excel.log().Lines(), "Workbook#3.SaveAs 0x785 method(BSTR \"");
        ASSERT_EQ(saves.size(), 1u) << answer;
        // The first SaveAs argument must be exactly the expected path, followed by further
        // arguments.
        EXPECT_EQ(saves[0].find("Workbook#3.SaveAs 0x785 method(BSTR \"" + saved + "\", "), 0u)
            << saves[0];
        EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << saved;
    }
}

TEST_F(ExcelExportTest, NoRecordsWarnsBeforeAnyDialogWritesNothingAndStillQuits) {
    RecordingServer excel;
    // The queued save answer is never consumed, because the warning ends the export before the
    // dialog.
    Export(out / "empty.xls");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "No record Data，Can not Export!");
    EXPECT_EQ(dialogs.shown[0].caption, "Note");
    EXPECT_EQ(dialogs.shown[0].type, MB_ICONWARNING | MB_TOPMOST);
    EXPECT_TRUE(dialogs.saveRequests.empty());
    EXPECT_FALSE(std::filesystem::exists(out / "empty.xls"));
    const auto lines = excel.log().Lines();
    // At least three lines are needed before taking the last three.
    ASSERT_GE(lines.size(), 3u);
    // Even with no records the server was started and a workbook added; it is closed unsaved and
    // the server quit.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  "Workbook#3.Close 0x115 method(I4 0, BSTR \"Book1\", " + kMissing + ")",
                  "Workbooks#2.Close 0x115 method()", "Application#1.Quit 0x12E method()"}));
    // No Worksheet Name call was made, so nothing was written to a sheet.
    EXPECT_TRUE(Starting(lines, "Worksheet#7.Name").empty()) << Dump(lines);
}

TEST_F(ExcelExportTest, CancelledSaveDialogDiscardsTheWorkbookAndQuits) {
    RecordingServer excel;
    AddRecords(2);
    Export(std::nullopt);
    EXPECT_TRUE(dialogs.shown.empty());
    const auto lines = excel.log().Lines();
    EXPECT_TRUE(Starting(lines, "Workbook#3.SaveAs").empty());
    EXPECT_EQ(lines.back(), "Application#1.Quit 0x12E method()");
    // The folder exists because the export made it before the dialog, but a cancelled dialog
    // leaves it with no file in it.
    EXPECT_TRUE(std::filesystem::is_empty(ExportFolder()));
}

TEST_F(ExcelExportTest, OnlyExactlyLowerCaseCsvHandsOverToTheCsvExport) {
    AddRecords(1);
    const std::pair<const char*, bool> cases[] = {
        {"csv", true}, {"CSV", false}, {"Csv", false}, {"", false}, {"xls", false}};
    for (const auto& [type, csv] : cases) {
        SCOPED_TRACE(type);
        RecordingServer excel;
        dlg.Session().settings().exportType = type;
        // Cleared for each case, so the size check counts only this press.
        dialogs.saveRequests.clear();
        // Cancelled in every case, so neither the CSV export nor the spreadsheet export writes a
        // file.
        Export(std::nullopt);
        ASSERT_EQ(dialogs.saveRequests.size(), 1u);
        EXPECT_EQ(dialogs.saveRequests[0].defaultExt, csv ? "csv" : "xls");
        // The CSV route never starts the spreadsheet server, so its log stays empty; any other
        // type, even "CSV", goes the spreadsheet route.
        EXPECT_EQ(excel.log().Lines().empty(), csv);
    }
}

TEST_F(ExcelExportTest, SheetNameIsCutAndCleanedToWhatASheetNameMayHold) {
    // std::tm counts years from 1900 and months from 0, so this is 2014-08-10 09:05:03, the same
    // moment as the fixture clock.
    std::tm t{};
    t.tm_year = 114;
    t.tm_mon = 7;
    t.tm_mday = 10;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    const std::string prefix = "20140810 090503_OPERATOR_";  // 25 characters
    const std::pair<std::string, std::string> cases[] = {
        {"A7", prefix + "A7"},
        {"", prefix},
        {"a:b\\c/d?e*f[g]h", prefix + "a_b_c_"},
        {"李四", prefix + "李四"},                    // two characters, six bytes
        {"ab'", prefix + "ab_"},                      // no closing apostrophe
        {"abcd'f", prefix + "abcd'f"},                // inside is fine
        {"abcde\xF0\x9F\x98\x80", prefix + "abcde"},  // no half of a surrogate pair
        {"abcd\xF0\x9F\x98\x80", prefix + "abcd\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         prefix + "a\xEF\xBF\xBD"
                  "b"},  // stray byte: one replacement
    };
    // The emoji takes two units: after "abcde" it would make 32 and is dropped whole, while after
    // "abcd" it makes exactly 31 and stays.
    for (const auto& [op, name] : cases) EXPECT_EQ(RecordSheetName(t, op), name) << op;

    // Counts characters, not bytes: 99 ASCII characters stay 99 bytes.
    EXPECT_EQ(CutToCharacters(std::string(120, 'h'), 99), std::string(99, 'h'));
    // Three two-byte-per-UTF-16 characters are kept, which is nine bytes of UTF-8, and the fourth
    // is dropped.
    EXPECT_EQ(CutToCharacters("宋体宋体", 3), "宋体宋");

    // Through the window: a 40-character operator text with a "/" saves.
    dlg.Session().settings().operatorText = "shift/B " + std::string(32, 'x');
    ASSERT_EQ(dlg.Session().settings().operatorText.size(), 40u);
    AddRecords(1);
    Export(out / "long.xls");
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts()[0];
    EXPECT_TRUE(Has(ReadWorkbook(out / "long.xls"), "sheet 0 \"" + prefix + "shift_\""));
}

TEST_F(ExcelExportTest, RefusedCallShowsItsTextCleansUpAndTheNextExportWorks) {
    AddRecords(2);
    {
        RecordingServer excel;
        // A Range.Item put is refused with the server's own message text.
        excel.log().FailOn("Range", excel::kItem, InvokeKind::PropertyPut,
                           Status::Error(automation::hr::kException, "Disk gremlins."), 8);
        // The export stops at the refusal before the Save dialog, so no file is made.
        Export(out / "never.xls");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "Disk gremlins.");
        EXPECT_EQ(dialogs.shown[0].caption, "tallydesk");
        EXPECT_EQ(dialogs.shown[0].type, MB_ICONEXCLAMATION);
        EXPECT_TRUE(dialogs.saveRequests.empty());
        const auto lines = excel.log().Lines();
        ASSERT_GE(lines.size(), 4u);
        // The refused call is logged fourth from the end, followed only by the close-down calls.
        EXPECT_NE(lines[lines.size() - 4].find(" !! Disk gremlins."), std::string::npos);
        EXPECT_EQ(lines.back(), "Application#1.Quit 0x12E method()");
        // The application reference is released last, even on this exit path.
        EXPECT_EQ(excel.log().LinesWithReleases().back(), "release Application#1");
    }
    {
        // A refusal on the way out does not stop the rest of the way out; a
        // server without words still gets a message.
        RecordingServer excel;
        // Closing the workbook is refused with an empty message.
        excel.log().FailOn("Workbook", excel::kClose, InvokeKind::Method,
                           Status::Error(automation::hr::kException, ""));
        dialogs.shown.clear();
        Export(out / "closing.xls");
        // With no message text from the server, the export builds its own text from the status
        // code.
        EXPECT_EQ(
            dialogs.Texts(),
            std::vector<std::string>{"The spreadsheet server refused a call (error 0x80020009)."});
        const auto lines = excel.log().Lines();
        // The refused Workbook Close does not stop the Workbooks Close and the Quit that follow
        // it.
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"Workbooks#2.Close 0x115 method()",
                                            "Application#1.Quit 0x12E method()"}));
        // The file was saved before the refusal, so it remains on disk.
        EXPECT_TRUE(std::filesystem::is_regular_file(out / "closing.xls"));
    }
    dialogs.shown.clear();
    // The default server again, on the same window, to show that neither refusal left state
    // behind.
    Export(out / "after.xls");
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts()[0];
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "after.xls"));
}

// An existing file: the server asks before SaveAs replaces it. No ends the
// export as any refused call does (the refusal shown, the workbook closed,
// the server quit) and the file stays; Yes replaces it.
TEST_F(ExcelExportTest, AnExistingFileIsReplacedOnlyWhenTheOperatorSaysYes) {
    AddRecords(2);
    // A folder named "d.xls", so "thesis.odt" inside it keeps its own extension and the server is
    // asked about that exact path.
    std::filesystem::create_directory(out / "d.xls");
    for (const std::string& path : {out / "thesis.xls", out / "d.xls/thesis.odt"}) {
        for (const int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(path + (answer == IDYES ? " Yes" : " No"));
            // Known bytes, so that after "No" the file can be checked as untouched.
            std::ofstream(path, std::ios::binary) << "someone's thesis";
            RecordingServer excel;
            dialogs.shown.clear();
            // The single reply answers the server's replace question.
            dialogs.answers = {answer};
            Export(path);
            const std::string question = "A file named '" + path +
                                         "' already exists in this location. Do you want to "
                                         "replace it?";
            ASSERT_GE(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, question);
            EXPECT_EQ(dialogs.shown[0].caption, "Microsoft Excel");
            // The cast matches the type of the recorded message box flags.
            EXPECT_EQ(dialogs.shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
            const auto lines = excel.log().Lines();
            EXPECT_EQ(lines.back(), "Application#1.Quit 0x12E method()");
            if (answer == IDNO) {
                // After No, the question is followed by the refusal text of SaveAs, as with any
                // other refused call.
                EXPECT_EQ(dialogs.Texts(),
                          (std::vector<std::string>{question,
                                                    "Workbook.SaveAs: the file '" + path +
                                                        "' already exists and was not replaced."}));
                EXPECT_EQ(tallytest::ReadBytes(path), "someone's thesis");
                // The workbook is then closed without saving, with the same arguments as in the
                // no-record case.
                EXPECT_TRUE(Has(
                    lines, "Workbook#3.Close 0x115 method(I4 0, BSTR \"Book1\", " + kMissing + ")"))
                    << Dump(lines);
            } else {
                EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{question});
                // After Yes the bytes differ, so the server replaced the file.
                EXPECT_NE(tallytest::ReadBytes(path), "someone's thesis");
            }
        }
    }
}

TEST_F(ExcelExportTest, TwoExportsInARowAndOnAThreadInitialisedBefore) {
    AddRecords(2);
    Export(out / "first.xls");
    automation::InitializeThread();  // someone else's initialisation
    // The baseline now includes the outside initialisation, so Export checks that the export added
    // none of its own on top of it.
    initsBefore = automation::ThreadInitCount();
    Export(out / "second.xls");
    // Balances the test's own initialisation.
    automation::UninitializeThread();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts()[0];
    // Both files carry the same record cell with its default font and centring, so the second
    // export behaved as the first.
    for (const char* name : {"first.xls", "second.xls"})
        EXPECT_TRUE(Has(ReadWorkbook(out / name),
                        "cell 0 A3 text \"2\" font=\"Arial\" size=10 "
                        "bold=0 color=auto fill=none h=center "
                        "v=center cidx=32767 pidx=-1"))
            << name;
}

TEST_F(ExcelExportTest, WorkbookWithOneWorksheetDeletesNothing) {
    // A server whose new workbooks hold a single worksheet.
    RecordingServer excel(automation::kExcelProgId,
                          Tap::Factory([](const std::string& type, DispId id, InvokeKind,
                                          std::vector<Variant>* args) {
                              // Rewrites the arguments of Workbooks.Add so that the new workbook
                              // holds a single worksheet.
                              if (type == "Workbooks" && id == excel::kAdd)
                                  *args = {Variant::I4(excel::kTemplateWorksheet)};
                          }));
    AddRecords(1);
    Export(out / "lone.xls");
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.Texts()[0];
    const auto lines = excel.log().Lines();
    // The export asks the sheet count and gets 1.
    EXPECT_TRUE(Has(lines, "Worksheets#4.Count 0x76 get() -> I4 1")) << Dump(lines);
    // With one sheet there is nothing to delete, and the save still succeeds.
    EXPECT_TRUE(Starting(lines, "Worksheet#5.Delete").empty()) << Dump(lines);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "lone.xls"));
}

TEST_F(ExcelExportTest, MissingServerIsReportedAndNothingElseHappens) {
    // A server factory that fails with a status and returns no object.
    automation::ScopedServerRegistration none(automation::kExcelProgId, [](Status* failure) {
        *failure = Status::Error(automation::hr::kServerFailed, "not installed");
        return DispatchPtr();
    });
    AddRecords(1);
    Export(out / "none.xls");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Create Excel service failed!");
    EXPECT_EQ(dialogs.shown[0].caption, "Note");
    // Only a warning icon here, without the topmost flag the no-record note uses.
    EXPECT_EQ(dialogs.shown[0].type, MB_ICONWARNING);
    EXPECT_TRUE(dialogs.saveRequests.empty());
}

}  // namespace

// EXIT asks about listed rows until a workbook holding them has been saved;
// rows listed after that save are asked about again.
TEST_F(ExcelExportTest, OnlyASavedWorkbookCountsTheRowsAsExported) {
    RecordingServer excel;
    AddRecords(2);
    // Presses EXIT, answers No to any question, and returns what was asked; the window must stay
    // open either way.
    const auto exitAsks = [&] {
        dialogs.shown.clear();
        dialogs.answers = {IDNO};
        dlg.SendCommand(IDCANCEL);
        EXPECT_FALSE(dlg.HasEnded());
        return dialogs.Texts();
    };
    // A cancelled export saves nothing, so both rows still count as not exported.
    Export(std::nullopt);
    EXPECT_EQ(exitAsks(), std::vector<std::string>{"2 records in the list have not been "
                                                   "exported. End the program anyway?"});
    // The saved workbook covers the two rows; the row added after it is asked about again, now in
    // the singular wording.
    Export(out / "rows.xls");
    AddRecords(1);
    EXPECT_EQ(exitAsks(), std::vector<std::string>{"1 record in the list has not been "
                                                   "exported. End the program anyway?"});
    Export(out / "more.xls");
    dialogs.shown.clear();
    // After a save that covers every listed row, EXIT asks nothing and the program ends.
    dlg.SendCommand(IDCANCEL);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(dlg.HasEnded());
}
