// What the History window exports, as one plain table for either file: a
// title (the search that found the rows), a header row and rows whose cells
// are numbers or texts. The CSV file takes the header row and the rows; the
// workbook the title too, and its numbers stay numbers there. Widget-free.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "history/history_queries.h"

using ExportCell = std::variant<std::int64_t, std::string>;

struct ExportTable {
    std::string title;
    std::string sheetName;  // at most 31 characters, none the spreadsheet refuses
    std::vector<std::string> headings;
    std::vector<std::vector<ExportCell>> rows;
};

// The search in words, e.g. `History 2014-08-09 to 2014-08-10, batch "b1"`.
std::string HistorySearchTitle(const HistoryFilter& filter);

// The running sum column of found records, newest first: each record's
// cards added to those of every older found record. Under a filter the
// day's running sum the list showed adds records that were not found, so
// the History shows and exports this one: its top figure is the found
// records' cards.
std::vector<std::int64_t> FoundRunningSums(const std::vector<HistoryRecord>& newestFirst);

// The found records (newest first) under the main list's five headings
// and CUSTOMER, BATCH: number, cards and running sum as numbers.
ExportTable HistoryRecordsTable(const HistoryFilter& filter,
                                const std::vector<HistoryRecord>& newestFirst,
                                const std::vector<std::string>& listHeadings);

// Totals of one grouping: its key column(s), Records and Cards, and a last
// row "Total" with the whole selection's.
ExportTable HistoryTotalsTable(const HistoryFilter& filter, HistoryGrouping grouping,
                               const std::vector<HistoryTotal>& totals, const HistoryTotal& whole);

// The key column headings of a grouping ("Day"; "Operator", "Batch"; ...).
std::vector<std::string> TotalsKeyHeadings(HistoryGrouping grouping);

// A cell as the CSV file writes it.
std::string ExportCellText(const ExportCell& cell);

// The CSV lines: the header row, then a line per row.
std::vector<std::string> ExportTableCsvLines(const ExportTable& table);
