// The path the Excel export saves under: a plain text function, so its
// rule is testable on its own (the sheet's name is in record_sheet.h).
#pragma once

#include <string>

// The path the workbook is saved under: the chosen path with ".xls"
// appended unless it already holds the text ".xls" somewhere (compared
// case-sensitively, so "report.XLS" gets it too).
std::string WorkbookSavePath(const std::string& chosen);
