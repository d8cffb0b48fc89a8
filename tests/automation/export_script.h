// Drives the spreadsheet server through the Excel export's calls without
// the main window: the button handler's opening and closing calls, written
// again here, around the export's own FillRecordSheet (record_sheet.h), so
// tests and benchmarks produce the files the export produces.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "app/record_book.h"
#include "automation/dispatch.h"

namespace automation::testing {

// 2014-08-10 09:05:03, the fixed start of every scripted export.
std::tm ExportStart();

struct ExportInput {
    std::tm start = ExportStart();
    std::string operatorText = "A7";
    std::vector<std::string> headers = {"NUMBER", "SINGLE QUANTITY", "SUM OF COUNT", "OPERATOR",
                                        "RECORD TIME"};
    std::vector<Record> rows;  // newest first, as the record list shows them
    std::string path;          // SaveAs file name; empty: the workbook is not saved
};

// `count` records numbered from `count` down to 1, newest first, as the
// record list shows them.
std::vector<Record> SampleRecords(int count, const std::string& operatorText = "A7");

// Initialises the thread, creates "Excel.Application", fills the sheet from
// a record book holding the rows (none: the export stops before filling, as
// the program's does), saves, closes the workbook, quits and uninitialises.
// Stops at the first refused call and returns its status (cleaning up as
// the export does).
Status RunExport(const ExportInput& input);

// Every call the export makes for SampleRecords(1) (operator "A7", the
// fixed times above) saved to `path`, in order and with its argument
// types, as the recording server lists them: what both the export script
// and the program's own button are held to.
std::vector<std::string> OneRecordExportCalls(const std::string& path);

}  // namespace automation::testing
