// The "Export EXCEL" button: the record list into a formatted workbook,
// built by driving the spreadsheet server through automation, or handed to
// the CSV export when the export type says "csv".
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/output/excel_wrappers.h"
#include "app/output/record_sheet.h"
#include "app/program_paths.h"
#include "app/window/main_dialog.h"
#include "app/window/record_output.h"
#include "app/window/wait_dialog.h"
#include "automation/com_runtime.h"
#include "automation/excel_dispids.h"
#include "automation/server_questions.h"
#include "framework/file_dialog.h"
#include "framework/seams.h"

using automation::Status;
using automation::Variant;

namespace {

constexpr const char* kExportFolder = "Export Files";
constexpr const char* kWorkbookFilter = "Excel 文件(*.xls)|*.xls|All Files(*.*)|*.*||";
// The server's own words for a refused call; a server that gives none
// still gets a message with its result code.
std::string RefusalText(const Status& status) {
    if (!status.text.empty()) return status.text;
    char text[80];
    std::snprintf(text, sizeof text, "The spreadsheet server refused a call (error 0x%08X).",
                  static_cast<unsigned>(status.code));
    return text;
}

}  // namespace

std::string ExportFolder() {
    const std::string folder =
        ProgramFolderFor(ProgramFile::Exports, GetProgramFolder()) + kExportFolder;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) std::filesystem::create_directory(folder, ec);
    return folder;
}

void CMytallydeskDlg::OnExportExcel() {
    if (m_session.settings().exportType == "csv") {
        ExportCsv();
        return;
    }
    std::vector<std::string> headings;
    for (int k = 0; k < m_list.GetColumnCount(); ++k)
        headings.push_back(m_list.GetColumnHeading(k));
    std::uint64_t listed = 0;
    ExportRecordsWorkbook(*this, m_session.book(), m_session.settings().operatorText, headings,
                          {[&] { listed = RowsListed(); }, [&] { NoteExported(listed); }});
}

void ExportRecordsWorkbook(CWnd& owner, const RecordBook& records, const std::string& operatorText,
                           const std::vector<std::string>& headings, const ExportSteps& steps) {
    // The start names the sheet: taken before the server is asked anything.
    const std::tm start = LocalNow();
    ExportWorkbook(
        owner, records.empty(),
        [&](const CWorksheet& sheet, CRange& range, const RecordSheetProgress& progress) {
            RecordSheetTexts texts;
            texts.start = start;
            texts.operatorText = operatorText;
            texts.headers = headings;
            return FillRecordSheet(sheet, range, records, texts, progress);
        },
        steps);
}

void ExportWorkbook(CWnd& owner, bool empty, const WorkbookFill& fill, const ExportSteps& steps) {
    const Variant missing = Variant::Missing();
    std::string bookName;

    // The runtime never refuses to initialise a thread; a thread that was
    // initialised before is no failure either. Each call is balanced below.
    automation::InitializeThread();

    CApplication app;
    if (!app.CreateDispatch(automation::kExcelProgId).ok()) {
        owner.MessageBox("Create Excel service failed!", "Note", MB_ICONWARNING);
        automation::UninitializeThread();
        return;
    }
    CWorkbooks books;
    CWorkbook book;
    CWorksheets sheets;
    CWorksheet sheet;
    CRange range;

    // The server's questions (before SaveAs replaces a file) appear as
    // message boxes over the window, for the length of this export.
    const automation::ScopedQuestionAnswerer questions(
        [&owner](const std::string& text, const std::string& caption) {
            return owner.MessageBox(text, caption, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
        });

    // Builds, fills and saves the workbook; the first refused call ends it.
    auto build = [&]() -> Status {
        AUTOMATION_TRY(app.put_Visible(false));
        AUTOMATION_TRY(app.get_Workbooks(&books));
        AUTOMATION_TRY(books.Add(missing, &book));
        AUTOMATION_TRY(book.get_Name(&bookName));
        AUTOMATION_TRY(book.get_Worksheets(&sheets));
        // The workbook keeps only its first worksheet; a new one may have
        // fewer than three (the server's or the user's setting), and
        // deleting one that is not there would be refused.
        std::int32_t count = 0;
        AUTOMATION_TRY(sheets.get_Count(&count));
        for (std::int16_t index : {std::int16_t{3}, std::int16_t{2}}) {
            if (count < index) continue;
            AUTOMATION_TRY(sheets.get_Item(Variant::I2(index), &sheet));
            AUTOMATION_TRY(sheet.Delete());
        }
        AUTOMATION_TRY(sheets.get_Item(Variant::I2(1), &sheet));

        // An empty book is warned about before any wait window or Save
        // dialog; the workbook is then closed unsaved, as on any way out.
        if (empty) {
            owner.MessageBox("No record Data，Can not Export!", "Note",
                             MB_ICONWARNING | MB_TOPMOST);
            return Status::Ok();
        }
        if (steps.counted) steps.counted();
        {
            // The wait window lives until the sheet is filled or a call is
            // refused.
            struct WaitWindow {
                explicit WaitWindow(CWnd* owner) : dialog(std::make_unique<CWaitDialog>(owner)) {}
                ~WaitWindow() { dialog->Close(); }
                std::unique_ptr<CWaitDialog> dialog;
            } wait(&owner);
            wait.dialog->Create();
            wait.dialog->ShowWindow(SW_SHOW);
            wait.dialog->SetMessage("Exporting Record Data,Please Wait...");
            wait.dialog->Invalidate(TRUE);
            wait.dialog->UpdateWindow();

            AUTOMATION_TRY(
                fill(sheet, range, [&wait](int percent) { wait.dialog->SetProgress(percent); }));
        }

        const std::string folder = ExportFolder();
        // Default extension "xls": a bare name typed into the dialog becomes
        // a workbook name; no name is proposed.
        CFileDialog dialog(FALSE, "xls", nullptr, 0, kWorkbookFilter, &owner);
        dialog.m_ofn.lpstrInitialDir = folder;
        if (dialog.DoModal() != IDOK) return Status::Ok();
        const std::string path = WorkbookSavePath(dialog.GetPathName());
        const Status saved = book.SaveAs(Variant::Bstr(path), missing, missing, missing, missing,
                                         missing, 0, missing, missing, missing, missing, missing);
        if (saved.ok() && steps.saved) steps.saved();
        return saved;
    };
    const Status built = build();

    // Whatever happened, the workbook is closed unsaved (the file on disk
    // holds what SaveAs wrote), the server told to quit and the thread
    // uninitialised, so the next export starts afresh. Refusals on the way
    // out do not stop the rest of the way out.
    Status closing;
    if (book.attached()) {
        closing = book.Close(Variant::I4(0), Variant::Bstr(bookName), missing);
    }
    if (books.attached()) {
        const Status s = books.Close();
        if (closing.ok()) closing = s;
    }
    const Status quit = app.Quit();
    if (closing.ok()) closing = quit;
    range.ReleaseDispatch();
    sheet.ReleaseDispatch();
    sheets.ReleaseDispatch();
    book.ReleaseDispatch();
    books.ReleaseDispatch();
    app.ReleaseDispatch();
    automation::UninitializeThread();

    // The refusal is shown once nothing of the export is left running.
    const Status& shown = built.ok() ? closing : built;
    if (!shown.ok()) owner.MessageBox(RefusalText(shown), "", MB_ICONEXCLAMATION);
}

#undef EXPORT_TRY
