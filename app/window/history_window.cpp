#include "app/window/history_window.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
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

#include "app/output/label_layout.h"
#include "app/record_book.h"
#include "app/time_text.h"
#include "app/window/label_printing.h"
#include "app/window/record_output.h"
#include "framework/seams.h"
#include "framework/wnd.h"

namespace {

// Records read at a time when the whole selection is exported.
constexpr std::size_t kExportPage = 5000;
// The most records one export takes: the CSV export writes a line at a
// time and the workbook holds every row; a selection of millions would
// keep the window busy for hours. A larger one is refused with the advice
// to narrow it.
constexpr std::int64_t kExportLimit = 100000;

QDate Today() {
    const std::tm now = LocalNow();
    return QDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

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
    auto* edit = new QDateEdit(Today());
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setAccessibleName(label);
    auto* text = new QLabel(label);
    text->setBuddy(edit);
    form->addRow(text, edit);
    return edit;
}

QTableWidget* TotalsTable(const QString& key, const QString& name) {
    auto* table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels({key, "Records", "Cards"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setAccessibleName(name);
    return table;
}

void FillTotals(QTableWidget* table, const std::vector<HistoryTotal>& totals) {
    table->setRowCount(static_cast<int>(totals.size()));
    for (int row = 0; row < static_cast<int>(totals.size()); ++row) {
        const HistoryTotal& t = totals[static_cast<std::size_t>(row)];
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(t.key)));
        table->setItem(row, 1, new QTableWidgetItem(QString::number(t.records)));
        table->setItem(row, 2, new QTableWidgetItem(QString::number(t.cards)));
    }
}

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
    f.lastRecordDate = RecordDateText(r.recordedAt);
    f.lastRecordTime = RecordTimeText(r.recordedAt);
    return f;
}

// The window as the framework's exports and print jobs take their owner.
class Owner : public CWnd {
  public:
    explicit Owner(QWidget* widget) { Attach(widget, 0); }
};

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
    from_ = AddDate(fields, "&From");
    to_ = AddDate(fields, "&To");
    customer_ = AddField(fields, "&Customer");
    batch_ = AddField(fields, "&Batch");
    operator_ = AddField(fields, "&Operator");
    // The accessible names without the mnemonic's ampersand.
    for (QWidget* w : std::initializer_list<QWidget*>{from_, to_, customer_, batch_, operator_})
        w->setAccessibleName(w->accessibleName().remove('&'));
    auto* find = new QPushButton("Find");
    find->setDefault(true);
    connect(find, &QPushButton::clicked, this, [this] { Find(); });
    for (QLineEdit* edit : {customer_, batch_, operator_})
        connect(edit, &QLineEdit::returnPressed, this, [this] { Find(); });
    fields->addRow(find);

    stationLabel_ = new QLabel;
    stationLabel_->setAccessibleName("This station");
    stationLabel_->setWordWrap(true);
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
    auto* tabs = new QTabWidget;
    perDay_ = TotalsTable("Day", "Totals per day");
    perBatch_ = TotalsTable("Batch", "Totals per batch");
    perOperator_ = TotalsTable("Operator", "Totals per operator");
    tabs->addTab(perDay_, "Per day");
    tabs->addTab(perBatch_, "Per batch");
    tabs->addTab(perOperator_, "Per operator");
    side->addWidget(tabs, 1);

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
    OfferWholeSite();
    Find();
}

HistoryWindow::~HistoryWindow() {
    // The view lets go of the model before the model goes.
    table_->setModel(nullptr);
}

void HistoryWindow::ShowStation(const std::string& label, const std::string& id) {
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
    if (station_ != nullptr) f.station = Trimmed(station_).toStdString();
    return f;
}

void HistoryWindow::Find() {
    const HistoryFilter filter = Filter();
    model_->Select(filter);
    // Fitted to the first page only: later pages never move the columns.
    table_->resizeColumnsToContents();
    const HistoryTotal total = queries_->Totals(filter);
    totals_->setText(QString("Records: %1   Cards: %2").arg(total.records).arg(total.cards));
    FillTotals(perDay_, queries_->TotalsBy(filter, HistoryGrouping::kDay));
    FillTotals(perBatch_, queries_->TotalsBy(filter, HistoryGrouping::kBatch));
    FillTotals(perOperator_, queries_->TotalsBy(filter, HistoryGrouping::kOperator));
    chart_->SetBars(CardsChart(*queries_, filter));
    const std::string error = queries_->Error();
    status_->setText(error.empty()
                         ? QString()
                         : "The record history cannot be read: " + QString::fromStdString(error));
}

QString HistoryWindow::TotalsText() const { return totals_->text(); }

bool HistoryWindow::SelectionBook(RecordBook* book) {
    const std::int64_t found = queries_->Totals(model_->filter()).records;
    if (found > kExportLimit) {
        Owner owner(this);
        owner.MessageBox("The selection holds " + std::to_string(found) +
                             " records; an export takes at most " + std::to_string(kExportLimit) +
                             ". Narrow the dates or fields and Find again.",
                         "History", MB_ICONWARNING);
        return false;
    }
    std::vector<HistoryRecord> all;
    for (;;) {
        std::vector<HistoryRecord> page =
            queries_->Page(model_->filter(), all.empty() ? nullptr : &all.back(), kExportPage);
        const bool last = page.size() < kExportPage;
        all.insert(all.end(), std::make_move_iterator(page.begin()),
                   std::make_move_iterator(page.end()));
        if (last) break;
    }
    // The book holds the newest on top, as the main list does.
    for (auto r = all.rbegin(); r != all.rend(); ++r)
        book->Put(Record{r->recordNumber, r->quantityText, r->runningSum, r->operatorName,
                         r->recordedAt});
    return true;
}

void HistoryWindow::ExportCsv() {
    RecordBook book;
    if (!SelectionBook(&book)) return;
    Owner owner(this);
    ExportRecordsCsv(owner, book);
}

void HistoryWindow::ExportWorkbook() {
    RecordBook book;
    if (!SelectionBook(&book)) return;
    Owner owner(this);
    // The sheet is named after the operator searched for, if one was.
    ExportRecordsWorkbook(owner, book, model_->filter().operatorName, headings_);
}

void HistoryWindow::TellNothingSelected() {
    Owner owner(this);
    owner.MessageBox("Select the records to print in the table first.", "History", MB_OK);
}

std::vector<HistoryRecord> HistoryWindow::SelectedRecords() const {
    std::vector<HistoryRecord> records;
    if (table_->selectionModel() == nullptr) return records;
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows) records.push_back(model_->record(index.row()));
    return records;
}

void HistoryWindow::PrintSingle() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        TellNothingSelected();
        return;
    }
    const LabelFields fields = FieldsOf(model_->record(current.row()));
    Owner owner(this);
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
    std::int32_t first = selected.front().recordNumber;
    std::int32_t last = first;
    for (const HistoryRecord& r : selected) {
        cards[r.recordNumber] = r.quantityText;
        first = std::min(first, r.recordNumber);
        last = std::max(last, r.recordNumber);
    }
    const LabelFields fields = FieldsOf(selected.front());
    Owner owner(this);
    PrintLabelJob(owner, labelPrinter_ ? labelPrinter_() : std::string(), [&](LabelCanvas& canvas) {
        PaintLabelPage(canvas, fields, static_cast<std::uint32_t>(first),
                       static_cast<std::uint32_t>(last), [&cards](std::int32_t box) {
                           const auto found = cards.find(box);
                           return found == cards.end() ? std::string() : found->second;
                       });
    });
}
