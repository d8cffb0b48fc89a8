// The record exports as functions of any window and any record book: the
// main window runs them on its list, the History window on the records it
// found, so both write the same files. (The labels of both print through
// app/window/label_printing.h.)
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/output/record_sheet.h"

class CWnd;
class RecordBook;

// What the caller learns of an export: when its rows are counted (after
// the Save dialog, so rows the capture added meanwhile are in the file), and
// when the file was written whole. Either may be empty.
struct ExportSteps {
    std::function<void()> counted;
    std::function<void()> saved;
};

// The "Export Files" folder the Save dialogs of both exports open in (not
// wherever the program was started from), made when missing.
std::string ExportFolder();

// The CSV export: a Save dialog over owner, then one line per row, newest
// first, with the wait window.
void ExportRecordsCsv(CWnd& owner, const RecordBook& book, const ExportSteps& steps = {});

// The same for any lines: count() is asked after the Save dialog, then
// line(0) .. line(count - 1) are written one at a time.
void ExportCsvLines(CWnd& owner, const std::function<std::size_t()>& count,
                    const std::function<std::string(std::size_t)>& line,
                    const ExportSteps& steps = {});

// The workbook export through the spreadsheet server: the record sheet of
// book (its column headings and the operator in its name), saved where the
// operator says.
void ExportRecordsWorkbook(CWnd& owner, const RecordBook& book, const std::string& operatorText,
                           const std::vector<std::string>& headings, const ExportSteps& steps = {});

// Fills the workbook's one sheet, telling progress; the first refused call's
// status.
using WorkbookFill =
    std::function<automation::Status(const CWorksheet&, CRange&, const RecordSheetProgress&)>;

// The workbook export of any sheet: the server started, an empty export
// warned about, the sheet filled with the wait window, the Save dialog in
// the export folder, the server ended on every way out.
void ExportWorkbook(CWnd& owner, bool empty, const WorkbookFill& fill,
                    const ExportSteps& steps = {});
