// The History window's exports: the found records, or the totals of the tab
// in view, as an export table (app/output/export_table.h) written by the
// main list's CSV and workbook machinery (Save dialog, wait window, the
// spreadsheet server), so both windows' files are made alike.
#include <QTabWidget>
#include <QTableWidget>
#include <iterator>

#include "app/output/export_table.h"
#include "app/output/table_sheet.h"
#include "app/window/history_window.h"
#include "app/window/record_output.h"

namespace {

// Records read at a time when the whole selection is exported.
constexpr std::size_t kExportPage = 5000;
// The most records one export takes: the CSV export writes a line at a
// time and the workbook holds every row; a selection of millions would
// keep the window busy for hours. A larger one is refused with the advice
// to narrow it.
constexpr std::int64_t kExportLimit = 100000;

void WriteCsv(CWnd& owner, const ExportTable& table) {
    const std::vector<std::string> lines = ExportTableCsvLines(table);
    ExportCsvLines(
        owner, [&lines] { return lines.size(); }, [&lines](std::size_t k) { return lines[k]; });
}

}  // namespace

bool HistoryWindow::SelectionRecords(std::vector<HistoryRecord>* all) {
    const std::int64_t found = queries_->Totals(model_->filter()).records;
    if (found > kExportLimit) {
        Owner owner(this);
        owner.MessageBox("The selection holds " + std::to_string(found) +
                             " records; an export takes at most " + std::to_string(kExportLimit) +
                             ". Narrow the dates or fields and Find again.",
                         "History", MB_ICONWARNING);
        return false;
    }
    for (;;) {
        std::vector<HistoryRecord> page =
            queries_->Page(model_->filter(), all->empty() ? nullptr : &all->back(), kExportPage);
        const bool last = page.size() < kExportPage;
        all->insert(all->end(), std::make_move_iterator(page.begin()),
                    std::make_move_iterator(page.end()));
        if (last) return true;
    }
}

void HistoryWindow::ExportCsv() {
    std::vector<HistoryRecord> records;
    if (!SelectionRecords(&records)) return;
    Owner owner(this);
    WriteCsv(owner, HistoryRecordsTable(model_->filter(), records, headings_));
}

void HistoryWindow::ExportWorkbook() {
    std::vector<HistoryRecord> records;
    if (!SelectionRecords(&records)) return;
    const ExportTable table = HistoryRecordsTable(model_->filter(), records, headings_);
    Owner owner(this);
    ::ExportWorkbook(
        owner, records.empty(),
        [&table](const CWorksheet& sheet, CRange& range, const RecordSheetProgress& progress) {
            return FillTableSheet(sheet, range, table, progress);
        });
}

void HistoryWindow::ExportTotals() {
    const int tab = tabs_->currentIndex();
    if (tab < 0 || tab >= static_cast<int>(totalsTabs_.size())) return;
    const TotalsTab& shown = totalsTabs_[static_cast<std::size_t>(tab)];
    Owner owner(this);
    WriteCsv(owner,
             HistoryTotalsTable(model_->filter(), shown.grouping, shown.totals, shownTotal_));
}
