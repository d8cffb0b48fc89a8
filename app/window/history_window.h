// The History window: the records of the station's history found again by
// day range, customer, batch and operator, newest first in a table that
// fetches as it scrolls; the selection's totals, its totals per day, batch
// and operator, and a chart of its cards per hour (one day) or per day.
// The selection goes to CSV or the workbook with the main list's exports,
// and selected records to labels with the main window's label layout.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/history_chart.h"
#include "app/window/history_model.h"
#include "framework/wnd.h"
#include "history/history_queries.h"

class QDate;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;
class QTableWidget;

class HistoryWindow : public QWidget {
  public:
    // queries: the history to read; headings: the main list's column
    // headings (the table's and the exports' first five columns);
    // labelPrinter: the label printer's queue at the moment of printing
    // (blank: the system default).
    HistoryWindow(std::unique_ptr<HistoryQueries> queries, std::vector<std::string> headings,
                  std::function<std::string()> labelPrinter, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Given a site's queries (SiteSwitchQueries): a "Whole site" choice and
    // a "Station" field above Find (app/window/history_site_choice.cpp).
    void OfferWholeSite();

    // Which station this is: its host name (the readable label) and the
    // identifier its rows go to the site under, above the fields.
    void ShowStation(const std::string& label, const std::string& id);
    QString StationText() const;

    // The fields as a filter, and a search with it (the "Find" button).
    HistoryFilter Filter() const;
    void Find();
    // The day buttons: the dates set, then Find.
    void FindToday();
    void FindYesterday();
    void FindThisWeek();

    // The whole selection to a CSV file or a workbook: a header row, the
    // main list's columns and CUSTOMER, BATCH, the SUM column added up over
    // the found records (as the table shows it), and in the workbook the
    // search as the title and numbers as numbers
    // (app/window/history_exports.cpp).
    void ExportCsv();
    void ExportWorkbook();
    // The totals of the tab in view to a CSV file, with a "Total" row.
    void ExportTotals();
    // Labels of the selected records on the label printer: the current one
    // alone, or a page of up to six boxes from the lowest selected number.
    void PrintSingle();
    void PrintPage();

    // ---- what tests and benches read ----
    HistoryTableModel& model() { return *model_; }
    QTableView& table() { return *table_; }
    const HistoryChart& chart() const { return *chart_; }
    QString TotalsText() const;
    // The line under the table: why nothing can be read, "no records
    // match", or nothing.
    QString StatusText() const;
    // The per day, per batch, per operator and operator x batch tables.
    QTableWidget& PerDay() { return *totalsTabs_[0].table; }
    QTableWidget& PerBatch() { return *totalsTabs_[1].table; }
    QTableWidget& PerOperator() { return *totalsTabs_[2].table; }
    QTableWidget& PerOperatorBatch() { return *totalsTabs_[3].table; }
    QTabWidget& TotalsTabs() { return *tabs_; }

  private:
    // The window as the framework's exports and print jobs take their owner.
    class Owner : public CWnd {
      public:
        explicit Owner(QWidget* widget) { Attach(widget, 0); }
    };
    // A tab of totals and what it shows.
    struct TotalsTab {
        HistoryGrouping grouping;
        QTableWidget* table;
        std::vector<HistoryTotal> totals;
    };

    void FindDays(const QDate& from, const QDate& to);
    // Every record of the selection, newest first; false (the operator
    // told) when the selection is too large to export.
    bool SelectionRecords(std::vector<HistoryRecord>* records);
    std::vector<HistoryRecord> SelectedRecords() const;
    // A print without a record to print says so.
    void TellNothingSelected();

    std::unique_ptr<HistoryQueries> queries_;
    std::vector<std::string> headings_;
    std::function<std::string()> labelPrinter_;
    std::unique_ptr<HistoryTableModel> model_;
    QDateEdit* from_;
    QDateEdit* to_;
    QLineEdit* customer_;
    QLineEdit* batch_;
    QLineEdit* operator_;
    QFormLayout* fields_;
    QLineEdit* station_ = nullptr;  // with a site database only
    QTableView* table_;
    QLabel* stationLabel_;
    QLabel* totals_;
    QLabel* status_;
    QTabWidget* tabs_;
    std::vector<TotalsTab> totalsTabs_;
    HistoryTotal shownTotal_;
    HistoryChart* chart_;
};
