// The record sheet of the Excel export: one worksheet filled from the record
// book through the spreadsheet server's automation calls. The window's
// export, its tests and its benchmark all fill the sheet with this one
// function, so they check the calls the program makes. No Qt, no window.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "automation/dispatch.h"

class CRange;
class CWorksheet;
class RecordBook;

// What the sheet shows besides the records.
struct RecordSheetTexts {
    std::tm start{};                   // the export's start: sheet name and title
    std::string operatorText;          // part of the sheet name
    std::vector<std::string> headers;  // the list's column headings, in order
};

// Told the percentage of records written before each record is written
// (1 to 100), so a wait window can advance.
using RecordSheetProgress = std::function<void(int percent)>;

// Names the sheet, sets the column widths, writes the merged title row, the
// header row and one row per record (newest first, from sheet row 3), then
// centres the used range. `range` is the working range: it is re-pointed
// from call to call and still holds the used range afterwards, for the
// caller to release. Returns the first refused call's status, which stops
// the filling; Ok when every call went through.
automation::Status FillRecordSheet(const CWorksheet& sheet, CRange& range, const RecordBook& book,
                                   const RecordSheetTexts& texts,
                                   const RecordSheetProgress& progress);

// The record sheet's name: the start time as "%Y%m%d %H%M%S", then
// "_OPERATOR_" and the operator text, made fit for a sheet name. The
// spreadsheet program refuses a name longer than 31 characters (UTF-16
// units, as it counts) or holding any of : \ / ? * [ ], or ending in an
// apostrophe; since the operator may type anything, those characters become
// "_" and the name is cut after the 31st unit, never inside a character.
std::string RecordSheetName(const std::tm& start, const std::string& operatorText);

// The text cut to at most `limit` characters (code points), never inside a
// character's UTF-8 bytes.
std::string CutToCharacters(const std::string& text, std::size_t limit);

// The path the workbook is saved under: the chosen path with ".xls"
// appended unless it already holds the text ".xls" somewhere (compared
// case-sensitively, so "report.XLS" gets it too).
std::string WorkbookSavePath(const std::string& chosen);
