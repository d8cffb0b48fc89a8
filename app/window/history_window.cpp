/*
 * Builds the History window. A side column holds the date and text fields, quick-day buttons,
 * Find, totals tabs and Export Totals. The main area holds the paged record table, the cards
 * chart, the export and print buttons and the status line. Find is the hub: it reads the filter
 * from the fields, queries the totals, reselects the table model, refills each totals tab and the
 * chart, and reports any query error. The day buttons set the dates and then call Find. Printing
 * reads the records chosen in the table through the model.
 */
#include "app/window/history_window.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <utility>

#include "app/output/export_table.h"
#include "app/output/label_layout.h"
#include "app/time_text.h"
#include "app/window/label_printing.h"
#include "framework/seams.h"
#include "framework/wnd.h"

namespace {

// What the status line says when a search finds nothing.
constexpr const char* kNoRecordsMatch = "no records match";

// The tm fields count years from 1900 and months from 0, hence the additions.
QDate Today() {
    const std::tm now = LocalNow();
    return QDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

// Same day format as the date fields display.
std::string DayText(const QDate& date) { return date.toString("yyyy-MM-dd").toStdString(); }

// A text field with its label (buddied, so the label's text names it and
// its mnemonic moves there).
QLineEdit* AddField(QFormLayout* form, const QString& label) {
    auto* edit = new QLineEdit;
    edit->setAccessibleName(label);
    auto* text = new QLabel(label);
    text->setBuddy(edit);
    form->addRow(text, edit);
    return edit;
}

QDateEdit* AddDate(QFormLayout* form, const QString& label) {
    // Each date field starts on today, so the first Find covers today's records.
    auto* edit = new QDateEdit(Today());
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setAccessibleName(label);
    auto* text = new QLabel(label);
    text->setBuddy(edit);
    form->addRow(text, edit);
    return edit;
}

QTableWidget* TotalsTable(HistoryGrouping grouping, const QString& name) {
    QStringList headings;
    for (const std::string& key : TotalsKeyHeadings(grouping))
        headings << QString::fromStdString(key);
    headings << "Records"
             << "Cards";
    // One or two key columns, then Records and Cards; FillTotals tells the two-key case from a
    // column count of 4.
    auto* table = new QTableWidget(0, static_cast<int>(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setAccessibleName(name);
    return table;
}

void FillTotals(QTableWidget* table, const std::vector<HistoryTotal>& totals) {
    table->setRowCount(static_cast<int>(totals.size()));
    const bool twoKeys = table->columnCount() == 4;
    for (int row = 0; row < static_cast<int>(totals.size()); ++row) {
        const HistoryTotal& t = totals[static_cast<std::size_t>(row)];
        int column = 0;
        table->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(t.key)));
        if (twoKeys)
            table->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(t.subKey)));
        table->setItem(row, column++, new QTableWidgetItem(QString::number(t.records)));
        table->setItem(row, column, new QTableWidgetItem(QString::number(t.cards)));
    }
}

// Spaces around what was typed do not narrow the search.
QString Trimmed(const QLineEdit* edit) { return edit->text().trimmed(); }

// What a label prints of a stored record: the fields as they were when it
// was taken in.
LabelFields FieldsOf(const HistoryRecord& r) {
    LabelFields f;
    f.customerId = r.customer;
    f.productBatch = r.batch;
    f.boxNum = r.boxNum;
    f.boxCount = r.boxCount;
    f.operatorText = r.operatorName;
    f.cardCount = r.quantityText;
    // The stored time text is split into the label's separate date and time fields.
    f.lastRecordDate = RecordDateText(r.recordedAt);
    f.lastRecordTime = RecordTimeText(r.recordedAt);
    return f;
}

}  // namespace

HistoryWindow::HistoryWindow(std::unique_ptr<HistoryQueries> queries,
                             std::vector<std::string> headings,
                             std::function<std::string()> labelPrinter, QWidget* parent)
    : QWidget(parent, Qt::Window),
      queries_(std::move(queries)),
      headings_(std::move(headings)),
      labelPrinter_(std::move(labelPrinter)),
      model_(std::make_unique<HistoryTableModel>(*queries_, headings_)) {
    setWindowTitle("History");
    setAccessibleName("History");

    auto* fields = fields_ = new QFormLayout;
    // Labels and fields one above the other where the window is narrow
    // (large text), so no label is ever cut short beside its field.
    fields->setRowWrapPolicy(QFormLayout::WrapLongRows);
    from_ = AddDate(fields, "&From");
    to_ = AddDate(fields, "&To");
    // The days an operator asks for most, in one step each.
    auto* days = new QHBoxLayout;
    const std::pair<const char*, void (HistoryWindow::*)()> dayButtons[] = {
        {"Today", &HistoryWindow::FindToday},
        {"Yesterday", &HistoryWindow::FindYesterday},
        {"This week", &HistoryWindow::FindThisWeek},
    };
    for (const auto& [text, action] : dayButtons) {
        auto* button = new QPushButton(text);
        // The member pointer is copied into the lambda, because a structured binding cannot be
        // captured by name before C++20.
        connect(button, &QPushButton::clicked, this, [this, f = action] { (this->*f)(); });
        days->addWidget(button);
    }
    fields->addRow(days);
    customer_ = AddField(fields, "&Customer");
    batch_ = AddField(fields, "&Batch");
    operator_ = AddField(fields, "&Operator");
    // The accessible names without the mnemonic's ampersand.
    for (QWidget* w : std::initializer_list<QWidget*>{from_, to_, customer_, batch_, operator_})
        w->setAccessibleName(w->accessibleName().remove('&'));
    auto* find = new QPushButton("Find");
    find->setDefault(true);
    connect(find, &QPushButton::clicked, this, [this] { Find(); });
    // Enter in any text field runs the search, just like the Find button.
    for (QLineEdit* edit : {customer_, batch_, operator_})
        connect(edit, &QLineEdit::returnPressed, this, [this] { Find(); });
    fields->addRow(find);

    stationLabel_ = new QLabel;
    stationLabel_->setAccessibleName("This station");
    stationLabel_->setWordWrap(true);
    // Selectable, so the identity can be copied.
    stationLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    totals_ = new QLabel;
    totals_->setAccessibleName("Totals");
    status_ = new QLabel;
    status_->setAccessibleName("Status");
    status_->setWordWrap(true);

    auto* side = new QVBoxLayout;
    side->addWidget(stationLabel_);
    side->addLayout(fields);
    side->addWidget(totals_);
    tabs_ = new QTabWidget;
    // Every tab's name whole and in view: the side widens to hold them.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    const struct {
        HistoryGrouping grouping;
        const char* tab;
        const char* name;
    } groupings[] = {
        {HistoryGrouping::kDay, "Per day", "Totals per day"},
        {HistoryGrouping::kBatch, "Per batch", "Totals per batch"},
        {HistoryGrouping::kOperator, "Per operator", "Totals per operator"},
        {HistoryGrouping::kOperatorBatch, "Operator × batch", "Totals per operator and batch"},
    };
    for (const auto& g : groupings) {
        QTableWidget* table = TotalsTable(g.grouping, g.name);
        tabs_->addTab(table, g.tab);
        // totalsTabs_ is kept in tab order; ExportTotals looks up the tab in view by its index.
        totalsTabs_.push_back({g.grouping, table, {}});
    }
    side->addWidget(tabs_, 1);
    auto* exportTotals = new QPushButton("Export Totals");
    exportTotals->setToolTip("The totals of the tab in view to a CSV file");
    connect(exportTotals, &QPushButton::clicked, this, [this] { ExportTotals(); });
    side->addWidget(exportTotals);

    table_ = new QTableView;
    table_->setModel(model_.get());
    table_->setAccessibleName("History records");
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    chart_ = new HistoryChart;

    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, void (HistoryWindow::*)()> actions[] = {
        {"Export CSV", &HistoryWindow::ExportCsv},
        {"Export Workbook", &HistoryWindow::ExportWorkbook},
        {"Print Single", &HistoryWindow::PrintSingle},
        {"Print Page", &HistoryWindow::PrintPage},
    };
    for (const auto& [text, action] : actions) {
        auto* button = new QPushButton(text);
        connect(button, &QPushButton::clicked, this, [this, f = action] { (this->*f)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // A window of its own, also where no window manager draws a close box:
    // Close and Esc end it; the main window and its capture go on.
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* main = new QVBoxLayout;
    main->addWidget(table_, 3);
    main->addWidget(chart_, 1);
    main->addLayout(buttons);
    main->addWidget(status_);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(side, 0);
    layout->addLayout(main, 1);
    resize(1000, 600);
    // It inserts its rows just above Find, the form's last row, so it must come after the form is
    // complete. It also comes before the label widths below, so its label gets the extra room too.
    OfferWholeSite();
    // A label is as wide as its text measures with kerning, but a mnemonic
    // splits the text where it is underlined and the pieces are drawn
    // unkerned, a little wider, and cut off at the label's edge ("&To" came
    // out as "Tc"): every label gets room for that.
    for (QLabel* label : findChildren<QLabel*>())
        label->setMinimumWidth(label->sizeHint().width() + label->fontMetrics().averageCharWidth());
    // Fills the window at once with the records between the two dates, both today.
    Find();
}

HistoryWindow::~HistoryWindow() {
    // The view lets go of the model before the model goes.
    table_->setModel(nullptr);
}

void HistoryWindow::ShowStation(const std::string& label, const std::string& id) {
    // Placeholder words stand in for a missing host name or identity.
    stationLabel_->setText(
        QString("This station: %1\nIdentity: %2")
            .arg(QString::fromStdString(label.empty() ? "(no host name)" : label),
                 QString::fromStdString(id.empty() ? "(not known yet)" : id)));
}

QString HistoryWindow::StationText() const { return stationLabel_->text(); }

HistoryFilter HistoryWindow::Filter() const {
    HistoryFilter f;
    f.fromDay = DayText(from_->date());
    f.toDay = DayText(to_->date());
    f.customer = Trimmed(customer_).toStdString();
    f.batch = Trimmed(batch_).toStdString();
    f.operatorName = Trimmed(operator_).toStdString();
    // The station field exists only when the site choice was offered.
    if (station_ != nullptr) f.station = Trimmed(station_).toStdString();
    return f;
}

void HistoryWindow::Find() {
    const HistoryFilter filter = Filter();
    // The totals first: the table's SUM column counts down from them.
    const HistoryTotal total = queries_->Totals(filter);
    model_->Select(filter, total.cards);
    // Fitted to the first page only: later pages never move the columns.
    table_->resizeColumnsToContents();
    totals_->setText(QString("Records: %1   Cards: %2").arg(total.records).arg(total.cards));
    // Kept for Export Totals, which writes it with the tab's rows.
    shownTotal_ = total;
    for (TotalsTab& tab : totalsTabs_) {
        // Every tab is queried again with the same filter, including tabs not in view.
        tab.totals = queries_->TotalsBy(filter, tab.grouping);
        FillTotals(tab.table, tab.totals);
    }
    chart_->SetBars(CardsChart(*queries_, filter));
    // Checked after all queries, so a failure in any of them is shown in place of the usual
    // status.
    const std::string error = queries_->Error();
    if (!error.empty()) {
        status_->setText("The record history cannot be read: " + QString::fromStdString(error));
    } else {
        status_->setText(total.records == 0 ? kNoRecordsMatch : "");
    }
}

void HistoryWindow::FindDays(const QDate& from, const QDate& to) {
    from_->setDate(from);
    to_->setDate(to);
    Find();
}

void HistoryWindow::FindToday() { FindDays(Today(), Today()); }

void HistoryWindow::FindYesterday() { FindDays(Today().addDays(-1), Today().addDays(-1)); }

void HistoryWindow::FindThisWeek() {
    // The week begins on the day the operator's locale begins it.
    const QDate today = Today();
    // Days since the week's first day: on a Wednesday (3) with Monday (1) first, (3 - 1 + 7) % 7 =
    // 2; with Sunday (7) first it is 3. The +7 keeps the value from going negative.
    const int back = (today.dayOfWeek() - QLocale().firstDayOfWeek() + 7) % 7;
    FindDays(today.addDays(-back), today);
}

QString HistoryWindow::TotalsText() const { return totals_->text(); }

QString HistoryWindow::StatusText() const { return status_->text(); }

void HistoryWindow::TellNothingSelected() {
    Owner owner(this);
    owner.MessageBox("Select the records to print in the table first.", "History", MB_OK);
}

std::vector<HistoryRecord> HistoryWindow::SelectedRecords() const {
    std::vector<HistoryRecord> records;
    // Without a model the view has no selection model, and nothing is printed.
    if (table_->selectionModel() == nullptr) return records;
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // Sorted into row order, so the list runs newest first whatever order the rows were picked in.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows) records.push_back(model_->record(index.row()));
    return records;
}

void HistoryWindow::PrintSingle() {
    // Only the current row is printed, even when several rows are selected.
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        TellNothingSelected();
        return;
    }
    const LabelFields fields = FieldsOf(model_->record(current.row()));
    Owner owner(this);
    // An empty printer name goes to the print job when no printer callback was given.
    PrintLabelJob(owner, labelPrinter_ ? labelPrinter_() : std::string(),
                  [&](LabelCanvas& canvas) { PaintSingleLabel(canvas, fields); });
}

void HistoryWindow::PrintPage() {
    const std::vector<HistoryRecord> selected = SelectedRecords();
    if (selected.empty()) {
        TellNothingSelected();
        return;
    }
    // The page's texts are the newest selected record's; each box's figure
    // is its own record's quantity.
    std::map<std::int32_t, std::string> cards;
    // The page spans the lowest to the highest selected record number.
    std::int32_t first = selected.front().recordNumber;
    std::int32_t last = first;
    for (const HistoryRecord& r : selected) {
        cards[r.recordNumber] = r.quantityText;
        first = std::min(first, r.recordNumber);
        last = std::max(last, r.recordNumber);
    }
    // front() is the newest selected record, because the rows were sorted and row 0 is the newest.
    const LabelFields fields = FieldsOf(selected.front());
    Owner owner(this);
    PrintLabelJob(owner, labelPrinter_ ? labelPrinter_() : std::string(), [&](LabelCanvas& canvas) {
        PaintLabelPage(canvas, fields, static_cast<std::uint32_t>(first),
                       static_cast<std::uint32_t>(last), [&cards](std::int32_t box) {
                           const auto found = cards.find(box);
                           // Boxes in the span whose record was not selected get no figure.
                           return found == cards.end() ? std::string() : found->second;
                       });
    });
}
