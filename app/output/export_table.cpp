/*
 * Builds the History window's export tables and turns a table into CSV lines. HistorySearchTitle
 * words the filter into a title that both table builders use. HistoryRecordsTable pairs each found
 * record with the FoundRunningSums figure at the same index. HistoryTotalsTable asks
 * TotalsKeyHeadings whether a grouping has one key column or two and ends with a "Total" row.
 * ExportTableCsvLines renders every cell through ExportCellText and CsvCellsLine, with the header
 * row first.
 */
#include "app/output/export_table.h"

#include "app/output/csv_writer.h"

namespace {

// The headings the History's table adds to the main list's five.
constexpr const char* kCustomerHeading = "CUSTOMER";
constexpr const char* kBatchHeading = "BATCH";

// Gives the lower-case grouping word used in both the title (", totals per day") and the sheet
// name ("Totals per day"), or an empty string for a value no case covers.
std::string GroupingName(HistoryGrouping grouping) {
    switch (grouping) {
        case HistoryGrouping::kDay:
            return "day";
        case HistoryGrouping::kBatch:
            return "batch";
        case HistoryGrouping::kOperator:
            return "operator";
        case HistoryGrouping::kHour:
            return "hour";
        case HistoryGrouping::kOperatorBatch:
            return "operator x batch";
    }
    return std::string();
}

}  // namespace

std::string HistorySearchTitle(const HistoryFilter& f) {
    std::string title = "History";
    // A one-day search names its day once, as in "History 2014-08-09". With only one bound set,
    // the missing side reads "start" or "today", so a search with only an end day of 2014-08-10
    // gives "History start to 2014-08-10".
    if (!f.fromDay.empty() && f.fromDay == f.toDay) {
        title += " " + f.fromDay;
    } else if (!f.fromDay.empty() || !f.toDay.empty()) {
        title += " " + (f.fromDay.empty() ? std::string("start") : f.fromDay) + " to " +
                 (f.toDay.empty() ? std::string("today") : f.toDay);
    }
    // The order of this array is the order of the clauses in the title, and empty fields are
    // skipped. A batch of "b1" alone adds `, batch "b1"`.
    const std::pair<const char*, const std::string*> fields[] = {
        {"customer", &f.customer},
        {"batch", &f.batch},
        {"operator", &f.operatorName},
        {"station", &f.station},
    };
    for (const auto& [name, text] : fields)
        if (!text->empty()) title += std::string(", ") + name + " \"" + *text + "\"";
    return title;
}

std::vector<std::int64_t> FoundRunningSums(const std::vector<HistoryRecord>& newestFirst) {
    std::vector<std::int64_t> sums(newestFirst.size());
    std::int64_t sum = 0;
    // Walks from the oldest record (the last index) to the newest, so sums[k] is record k's
    // quantity plus that of every record after it. Quantities {5, 3, 2} give {10, 5, 2}. The `k--
    // > 0` test also ends at once on an empty list.
    for (std::size_t k = newestFirst.size(); k-- > 0;) {
        sum += newestFirst[k].quantity;
        sums[k] = sum;
    }
    return sums;
}

ExportTable HistoryRecordsTable(const HistoryFilter& filter,
                                const std::vector<HistoryRecord>& newestFirst,
                                const std::vector<std::string>& listHeadings) {
    ExportTable table;
    table.title = HistorySearchTitle(filter);
    // ("History" itself is a name the spreadsheet program keeps for its own.)
    table.sheetName = "Found records";
    table.headings = listHeadings;
    // Keeps exactly five list headings, padding with empty ones when fewer are given, so CUSTOMER
    // and BATCH always head columns 6 and 7 and match the seven cells of each row.
    table.headings.resize(5);
    table.headings.push_back(kCustomerHeading);
    table.headings.push_back(kBatchHeading);
    const std::vector<std::int64_t> sums = FoundRunningSums(newestFirst);
    table.rows.reserve(newestFirst.size());
    for (std::size_t k = 0; k < newestFirst.size(); ++k) {
        const HistoryRecord& r = newestFirst[k];
        // Cell order must follow the headings. Number, cards and running sum go in as int64 so the
        // workbook keeps them as numbers.
        table.rows.push_back({std::int64_t{r.recordNumber}, std::int64_t{r.quantity}, sums[k],
                              r.operatorName, r.recordedAt, r.customer, r.batch});
    }
    return table;
}

std::vector<std::string> TotalsKeyHeadings(HistoryGrouping grouping) {
    switch (grouping) {
        case HistoryGrouping::kDay:
            return {"Day"};
        case HistoryGrouping::kBatch:
            return {"Batch"};
        case HistoryGrouping::kOperator:
            return {"Operator"};
        case HistoryGrouping::kHour:
            return {"Hour"};
        case HistoryGrouping::kOperatorBatch:
            return {"Operator", "Batch"};
    }
    return {};
}

ExportTable HistoryTotalsTable(const HistoryFilter& filter, HistoryGrouping grouping,
                               const std::vector<HistoryTotal>& totals, const HistoryTotal& whole) {
    ExportTable table;
    table.title = HistorySearchTitle(filter) + ", totals per " + GroupingName(grouping);
    table.sheetName = "Totals per " + GroupingName(grouping);
    table.headings = TotalsKeyHeadings(grouping);
    // Only the operator-by-batch grouping yields two key headings, and that count alone decides
    // whether rows carry the subKey cell.
    const bool twoKeys = table.headings.size() == 2;
    table.headings.push_back("Records");
    table.headings.push_back("Cards");
    for (const HistoryTotal& t : totals) {
        std::vector<ExportCell> row{t.key};
        if (twoKeys) row.emplace_back(t.subKey);
        row.emplace_back(t.records);
        row.emplace_back(t.cards);
        table.rows.push_back(std::move(row));
    }
    // The total row takes the `whole` figures rather than a sum of `totals`. Under two keys, an
    // empty cell keeps Records and Cards in their columns.
    std::vector<ExportCell> last{std::string("Total")};
    if (twoKeys) last.emplace_back(std::string());
    last.emplace_back(whole.records);
    last.emplace_back(whole.cards);
    table.rows.push_back(std::move(last));
    return table;
}

// A number is written in decimal through to_string; any other cell holds the string alternative.
std::string ExportCellText(const ExportCell& cell) {
    if (const auto* number = std::get_if<std::int64_t>(&cell)) return std::to_string(*number);
    return std::get<std::string>(cell);
}

// The header line comes first, hence room for one line more than the rows.
std::vector<std::string> ExportTableCsvLines(const ExportTable& table) {
    std::vector<std::string> lines;
    lines.reserve(table.rows.size() + 1);
    lines.push_back(CsvCellsLine(table.headings));
    for (const std::vector<ExportCell>& row : table.rows) {
        std::vector<std::string> cells;
        cells.reserve(row.size());
        for (const ExportCell& cell : row) cells.push_back(ExportCellText(cell));
        lines.push_back(CsvCellsLine(cells));
    }
    return lines;
}
