// The record exports as functions of any window and any record book: the
// main window runs them on its list, the History window on the records it
// found, so both write the same files. (The labels of both print through
// app/window/label_printing.h.)
#pragma once

#include <string>
#include <vector>

class CWnd;
class RecordBook;

// The CSV export: a Save dialog over owner, then one line per row, newest
// first, with the wait window.
void ExportRecordsCsv(CWnd& owner, const RecordBook& book);

// The workbook export through the spreadsheet server: the record sheet of
// book (its column headings and the operator in its name), saved where the
// operator says.
void ExportRecordsWorkbook(CWnd& owner, const RecordBook& book, const std::string& operatorText,
                           const std::vector<std::string>& headings);
