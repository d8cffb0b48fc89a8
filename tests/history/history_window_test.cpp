// The HISTORY button and the History window of the real main window
// (offscreen): its labelled fields, a search on a generated database with
// its lazily fetched table, totals and chart, and the selection and its
// totals exported to CSV and the workbook, read back as the main list's
// export tests read them.
#include "app/window/history_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "app/window/resource.h"
#include "history/history_store.h"
#include "history/sqlite_handle.h"
#include "tests/app/main_window_fixture.h"
#include "tests/automation/workbook_reader.h"
#include "tests/history/history_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using historytest::Record;

// Two days (2014-08-09 and 2014-08-10, the fixed clock's today), 300
// records each: hours 8 to 10 by turn, batches B1 to B3 by turn, operators
// ann and bob by turn. Record i (numbered from 1 each day) counts i % 50 + 1
// cards; the running sum goes on.
std::vector<HistoryRecord> Mix() {
    std::vector<HistoryRecord> all;
    int sum = 0;
    for (const char* day : {"2014-08-09", "2014-08-10"}) {
        for (int i = 0; i < 300; ++i) {
            char at[32];
            std::snprintf(at, sizeof at, "%s %02d:%02d:%02d", day, 8 + i % 3, i / 60, i % 60);
            HistoryRecord r = Record(at, i % 50 + 1, "B" + std::to_string(1 + i % 3),
                                     i % 2 == 0 ? "ann" : "bob", "C1");
            r.recordNumber = i + 1;
            sum += r.quantity;
            r.runningSum = sum;
            all.push_back(r);
        }
    }
    return all;
}

class HistoryWindowTest : public MainWindowTest {
  protected:
    HistoryWindowTest() {
        dlg.Create();
        history::HistoryStore store(dlg.HistoryPath());
        EXPECT_EQ(store.Store(historytest::Entries(mix)), "");
    }
    ~HistoryWindowTest() override { dlg.DestroyWindow(); }

    HistoryWindow& Open() {
        dlg.SendCommand(IDC_HISTORY);
        EXPECT_NE(dlg.History(), nullptr);
        return *dlg.History();
    }

    // The edit a label names (its buddy), by the label's text.
    template <class Edit>
    Edit* Field(HistoryWindow& window, const QString& label) {
        for (QLabel* l : window.findChildren<QLabel*>())
            if (l->text().remove('&') == label) return qobject_cast<Edit*>(l->buddy());
        return nullptr;
    }

    void Search(HistoryWindow& window, const QString& from, const QString& to, const QString& batch,
                const QString& op, const QString& customer = "") {
        Field<QDateEdit>(window, "From")->setDate(QDate::fromString(from, "yyyy-MM-dd"));
        Field<QDateEdit>(window, "To")->setDate(QDate::fromString(to, "yyyy-MM-dd"));
        Field<QLineEdit>(window, "Customer")->setText(customer);
        Field<QLineEdit>(window, "Batch")->setText(batch);
        Field<QLineEdit>(window, "Operator")->setText(op);
        Click(window, "Find");
    }

    static void Click(QWidget& window, const QString& text) {
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == text) return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // The mix's records a search finds, newest first: each text a part of
    // its field in any case (the mix's texts are plain ASCII).
    std::vector<HistoryRecord> Matching(const std::string& from, const std::string& to,
                                        const std::string& batch, const std::string& op,
                                        const std::string& customer = "") {
        const auto holds = [](const std::string& field, const std::string& text) {
            return QString::fromStdString(field).contains(QString::fromStdString(text),
                                                          Qt::CaseInsensitive);
        };
        std::vector<HistoryRecord> found;
        for (auto r = mix.rbegin(); r != mix.rend(); ++r) {
            const std::string day = r->recordedAt.substr(0, 10);
            if (day >= from && day <= to && holds(r->batch, batch) && holds(r->operatorName, op) &&
                holds(r->customer, customer))
                found.push_back(*r);
        }
        return found;
    }

    // The workbook's lines (tests/automation/read_workbook.py) and whether
    // one starts so.
    struct Sheet {
        std::vector<std::string> lines;
        bool Has(const std::string& head) const {
            for (const std::string& l : lines)
                if (l.rfind(head, 0) == 0) return true;
            return false;
        }
        std::string Dump() const {
            std::string dump;
            for (const std::string& l : lines) dump += l + "\n";
            return dump;
        }
    };

    std::vector<HistoryRecord> mix = Mix();
    tallytest::TempFolder out;
    CMytallydeskDlg dlg;
};

TEST_F(HistoryWindowTest, TheButtonOpensAWindowOfLabelledFieldsOnTodaysRecords) {
    QWidget* button = dlg.GetDlgItem(IDC_HISTORY)->Widget();
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "HISTORY");

    HistoryWindow& window = Open();
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(Field<QDateEdit>(window, "From"), nullptr);
    ASSERT_NE(Field<QDateEdit>(window, "To"), nullptr);
    for (const char* name : {"Customer", "Batch", "Operator"})
        EXPECT_NE(Field<QLineEdit>(window, name), nullptr) << name;
    // Today (the fixed clock's 2014-08-10): its 300 records, the first page
    // fetched, the rest as the table scrolls.
    EXPECT_EQ(Field<QDateEdit>(window, "From")->date(), QDate(2014, 8, 10));
    EXPECT_EQ(window.model().rowCount(), 200);
    EXPECT_TRUE(window.model().canFetchMore(QModelIndex()));
    window.table().scrollToBottom();
    QApplication::processEvents();
    while (window.model().canFetchMore(QModelIndex())) window.model().fetchMore(QModelIndex());
    EXPECT_EQ(window.model().rowCount(), 300);
    EXPECT_EQ(window.model().data(window.model().index(0, HistoryTableModel::kTime)).toString(),
              "2014-08-10 10:04:59");
    for (int column = 0; column < HistoryTableModel::kColumnCount; ++column)
        EXPECT_FALSE(window.model().headerData(column, Qt::Horizontal).toString().isEmpty());
    EXPECT_EQ(window.model().headerData(0, Qt::Horizontal).toString(), "NUMBER");
    EXPECT_EQ(window.model().headerData(6, Qt::Horizontal).toString(), "BATCH");
}

TEST_F(HistoryWindowTest, FindShowsTheFilteredRecordsTheirTotalsAndTheChart) {
    HistoryWindow& window = Open();
    const struct {
        const char* from;
        const char* to;
        const char* batch;
        const char* op;
    } cases[] = {
        {"2014-08-09", "2014-08-10", "B2", ""},
        {"2014-08-09", "2014-08-09", "", "bob"},
        {"2014-08-10", "2014-08-10", "B3", "ann"},
        {"2014-08-11", "2014-08-12", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to + " " + c.batch + " " + c.op);
        Search(window, c.from, c.to, c.batch, c.op);
        const std::vector<HistoryRecord> expected = Matching(c.from, c.to, c.batch, c.op);
        while (window.model().canFetchMore(QModelIndex())) window.model().fetchMore(QModelIndex());
        ASSERT_EQ(window.model().rowCount(), static_cast<int>(expected.size()));
        std::int64_t cards = 0;
        std::map<std::string, std::int64_t> perBatch;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(window.model().record(static_cast<int>(i)).recordedAt,
                      expected[i].recordedAt);
            cards += expected[i].quantity;
            perBatch[expected[i].batch] += expected[i].quantity;
        }
        EXPECT_EQ(
            window.TotalsText(),
            QString("Records: %1   Cards: %2").arg(static_cast<int>(expected.size())).arg(cards));
        ASSERT_EQ(window.PerBatch().rowCount(), static_cast<int>(perBatch.size()));
        int row = 0;
        for (const auto& [batch, sum] : perBatch) {
            EXPECT_EQ(window.PerBatch().item(row, 0)->text().toStdString(), batch);
            EXPECT_EQ(window.PerBatch().item(row, 2)->text().toLongLong(), sum);
            ++row;
        }
        // One day: 24 hourly bars; a range: a bar per day with records.
        std::int64_t charted = 0;
        for (const HistoryTotal& bar : window.chart().bars()) charted += bar.cards;
        EXPECT_EQ(charted, cards);
        if (std::string(c.from) == c.to) {
            EXPECT_EQ(window.chart().bars().size(), 24u);
        }
    }
}

// A search matches part of a field in any case; the table, the CSV file and
// the workbook then show the same found records (all of them, also the rows
// not fetched yet): a header row, CUSTOMER and BATCH, SUM OF COUNT added up
// over the found records, and in the workbook the search as the title and
// the figures as numbers. Nothing found says so, in the status line and in
// the chart.
TEST_F(HistoryWindowTest, SearchesAndTheirExportsShowTheFoundRecords) {
    HistoryWindow& window = Open();
    const struct {
        const char* from;
        const char* to;
        const char* customer;
        const char* batch;
        const char* op;
        const char* title;
    } cases[] = {
        {"2014-08-09", "2014-08-10", "", "b1", "",
         "History 2014-08-09 to 2014-08-10, batch \"b1\""},
        {"2014-08-10", "2014-08-10", "c", "", "BO",
         "History 2014-08-10, customer \"c\", operator \"BO\""},
        {"2014-08-09", "2014-08-09", "", "B", "nN",
         "History 2014-08-09, batch \"B\", operator \"nN\""},
        {"2014-08-09", "2014-08-10", "", "B9", "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to + " " + c.customer + "/" + c.batch + "/" +
                     c.op);
        dialogs.shown.clear();
        Search(window, c.from, c.to, c.batch, c.op, c.customer);
        const std::vector<HistoryRecord> expected =
            Matching(c.from, c.to, c.batch, c.op, c.customer);
        std::int64_t cards = 0;
        for (const HistoryRecord& r : expected) cards += r.quantity;
        EXPECT_EQ(window.TotalsText(),
                  QString("Records: %1   Cards: %2").arg(expected.size()).arg(cards));

        // The CSV file: the header row, then the found records newest first.
        const std::string csv = out / ("found" + std::to_string(++n) + ".csv");
        dialogs.savePaths = {csv};
        window.ExportCsv();
        std::string lines =
            "NUMBER,SINGLE QUANTITY,SUM OF COUNT,OPERATOR,RECORD TIME,CUSTOMER,BATCH\r\n";
        std::int64_t sum = cards;
        for (const HistoryRecord& r : expected) {
            lines += std::to_string(r.recordNumber) + "," + std::to_string(r.quantity) + "," +
                     std::to_string(sum) + "," + r.operatorName + "," + r.recordedAt + "," +
                     r.customer + "," + r.batch + "\r\n";
            sum -= r.quantity;
        }
        EXPECT_EQ(tallytest::ReadBytes(csv), lines);

        if (expected.empty()) {
            EXPECT_EQ(window.StatusText(), "no records match");
            EXPECT_TRUE(window.chart().empty());
            EXPECT_EQ(window.chart().accessibleDescription(), HistoryChart::EmptyText());
            window.ExportWorkbook();
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"No record Data，Can not Export!"});
            continue;
        }
        EXPECT_EQ(window.StatusText(), "");
        EXPECT_FALSE(window.chart().empty());
        // The table's SUM counts down from the found cards, as the files do.
        EXPECT_EQ(window.model().data(window.model().index(0, HistoryTableModel::kSum)).toString(),
                  QString::number(cards));

        const std::string book = out / ("found" + std::to_string(n) + ".xlsx");
        dialogs.savePaths = {book};
        window.ExportWorkbook();
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        const Sheet sheet{automation::testing::ReadWorkbook(book)};
        const std::string last = std::to_string(expected.size() + 2);
        std::string title = c.title;
        for (std::size_t at = 0; (at = title.find('"', at)) != std::string::npos; at += 2)
            title.insert(at, "\\");
        for (const std::string& line :
             {"cell 0 A1 text \"" + title + "\"", std::string("cell 0 F2 text \"CUSTOMER\""),
              std::string("cell 0 G2 text \"BATCH\""),
              "cell 0 A3 number " + std::to_string(expected.front().recordNumber) + " ",
              "cell 0 B3 number " + std::to_string(expected.front().quantity) + " ",
              "cell 0 C3 number " + std::to_string(cards) + " ",
              "cell 0 C" + last + " number " + std::to_string(expected.back().quantity) + " ",
              "cell 0 G" + last + " text \"" + expected.back().batch + "\""})
            EXPECT_TRUE(sheet.Has(line)) << line << "\n" << sheet.Dump();
        EXPECT_TRUE(sheet.Has("sheet 0 \"Found records\""));
        EXPECT_FALSE(sheet.Has("cell 0 A" + std::to_string(expected.size() + 3) + " "));
    }
}

// One step to the days an operator asks for most (the fixed clock's today
// is Sunday 2014-08-10; the week begins on Monday in the test's locale).
TEST_F(HistoryWindowTest, DayButtonsFindTodayYesterdayAndThisWeek) {
    HistoryWindow& window = Open();
    const struct {
        const char* button;
        QDate from;
        QDate to;
        int records;
    } cases[] = {
        {"Yesterday", QDate(2014, 8, 9), QDate(2014, 8, 9), 300},
        {"This week", QDate(2014, 8, 4), QDate(2014, 8, 10), 600},
        {"Today", QDate(2014, 8, 10), QDate(2014, 8, 10), 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Click(window, c.button);
        EXPECT_EQ(Field<QDateEdit>(window, "From")->date(), c.from);
        EXPECT_EQ(Field<QDateEdit>(window, "To")->date(), c.to);
        EXPECT_TRUE(window.TotalsText().startsWith(QString("Records: %1 ").arg(c.records)));
    }
}

// The totals per operator and batch, and the tab in view exported with a
// last "Total" row.
TEST_F(HistoryWindowTest, TotalsPerOperatorAndBatchAndTheirExport) {
    HistoryWindow& window = Open();
    Search(window, "2014-08-09", "2014-08-10", "", "");
    std::map<std::pair<std::string, std::string>, std::pair<int, std::int64_t>> expected;
    std::int64_t cards = 0;
    for (const HistoryRecord& r : mix) {
        auto& t = expected[{r.operatorName, r.batch}];
        t.first += 1;
        t.second += r.quantity;
        cards += r.quantity;
    }
    QTableWidget& table = window.PerOperatorBatch();
    ASSERT_EQ(table.rowCount(), static_cast<int>(expected.size()));
    std::string lines = "Operator,Batch,Records,Cards\r\n";
    int row = 0;
    for (const auto& [key, total] : expected) {
        EXPECT_EQ(table.item(row, 0)->text().toStdString(), key.first);
        EXPECT_EQ(table.item(row, 1)->text().toStdString(), key.second);
        EXPECT_EQ(table.item(row, 2)->text().toInt(), total.first);
        EXPECT_EQ(table.item(row, 3)->text().toLongLong(), total.second);
        lines += key.first + "," + key.second + "," + std::to_string(total.first) + "," +
                 std::to_string(total.second) + "\r\n";
        ++row;
    }
    lines += ",,600," + std::to_string(cards) + "\r\n";
    lines.replace(lines.rfind(",,600"), 1, "Total,");
    window.TotalsTabs().setCurrentWidget(&table);
    dialogs.savePaths = {out / "totals.csv"};
    Click(window, "Export Totals");
    EXPECT_EQ(tallytest::ReadBytes(out / "totals.csv"), lines);
}

// Every label, button and tab shows its whole text at the window's size,
// also with the screen scaled (the test runs again with QT_SCALE_FACTOR=2):
// no label is narrower than its text's ink, no button or tab narrower than
// its text needs.
TEST_F(HistoryWindowTest, EveryTextIsWholeInItsControl) {
    HistoryWindow& window = Open();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->text().toStdString());
        // The text drawn without a bound, as the label draws it: where its
        // ink ends. (With its mnemonic underlined, "&To" is drawn wider than
        // its kerned width measures, and the label cut it off there.)
        QImage ink(label->fontMetrics().horizontalAdvance(label->text()) * 2 + 40,
                   label->fontMetrics().height() * 2, QImage::Format_RGB32);
        ink.fill(Qt::white);
        {
            QPainter painter(&ink);
            painter.setFont(label->font());
            painter.setPen(Qt::black);
            painter.drawText(QRect(QPoint(0, 0), ink.size()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextDontClip,
                             label->text());
        }
        int inkEnd = 0;
        for (int x = 0; x < ink.width(); ++x)
            for (int y = 0; y < ink.height(); ++y)
                if (ink.pixel(x, y) != qRgb(255, 255, 255)) inkEnd = x + 1;
        if (label->wordWrap()) continue;
        EXPECT_GE(label->contentsRect().width(), inkEnd);
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    const QTabBar* bar = window.TotalsTabs().tabBar();
    for (int k = 0; k < bar->count(); ++k) {
        SCOPED_TRACE(bar->tabText(k).toStdString());
        EXPECT_GE(bar->tabRect(k).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(k)));
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(k)));
    }
}

// A selection too large to export is refused with advice, before any Save
// dialog; nothing is written.
TEST_F(HistoryWindowTest, ASelectionTooLargeToExportIsRefusedWithAdvice) {
    {
        history::HistoryStore store(dlg.HistoryPath());
        std::vector<HistoryRecord> many(100000, Record("2014-08-10 11:00:00", 1));
        ASSERT_EQ(store.Store(historytest::Entries(many)), "");
    }
    HistoryWindow& window = Open();
    Search(window, "2014-08-10", "2014-08-10", "", "");
    for (auto exportSelection : {&HistoryWindow::ExportCsv, &HistoryWindow::ExportWorkbook}) {
        dialogs.shown.clear();
        (window.*exportSelection)();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find("100300 records"), std::string::npos)
            << dialogs.shown[0].text;
        EXPECT_TRUE(dialogs.saveRequests.empty());
    }
}

// A print with no record chosen says so, and asks no printer for anything.
TEST_F(HistoryWindowTest, PrintingWithNothingSelectedSaysSo) {
    HistoryWindow& window = Open();
    window.table().clearSelection();
    window.table().setCurrentIndex(QModelIndex());
    for (auto print : {&HistoryWindow::PrintSingle, &HistoryWindow::PrintPage}) {
        dialogs.shown.clear();
        (window.*print)();
        ASSERT_EQ(dialogs.Texts(),
                  std::vector<std::string>{"Select the records to print in the table first."});
    }
}

// A history file that cannot be read leaves the window open and empty,
// saying why under the table.
TEST_F(HistoryWindowTest, AnUnreadableHistorySaysWhyAndShowsNothing) {
    for (const char* suffix : {"-wal", "-shm"}) std::remove((dlg.HistoryPath() + suffix).c_str());
    {
        std::ofstream damaged(dlg.HistoryPath(), std::ios::binary | std::ios::trunc);
        damaged << "not a database at all, but long enough to be read as a header......";
    }
    HistoryWindow& window = Open();
    EXPECT_EQ(window.model().rowCount(), 0);
    EXPECT_EQ(window.TotalsText(), "Records: 0   Cards: 0");
    QLabel* status = nullptr;
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->accessibleName() == "Status") status = l;
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith("The record history cannot be read: "))
        << status->text().toStdString();
}

}  // namespace

// Also where no window manager draws a close box, the window can be ended:
// by Esc and by its Close button; the main window stays.
TEST_F(HistoryWindowTest, EscAndCloseEndTheWindowAndNotTheProgram) {
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Esc" : "Close");
        HistoryWindow& window = Open();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (byEscape) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            for (QPushButton* b : window.findChildren<QPushButton*>())
                if (b->text() == "Close") b->click();
        }
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(dlg.HasEnded());
    }
}

// Records the history database did not take (another program holds it
// locked) are in the list and the day log, and in the journal beside the
// history, which the next start takes in: the program ends without a
// question. Where the journal cannot be written either, ending would lose
// them from the history, so the operator is asked, after a last try.
TEST_F(HistoryWindowTest, EndingWithRecordsTheHistoryDidNotTakeAsksFirst) {
    history::SqliteConnection other;
    ASSERT_EQ(other.Open(dlg.HistoryPath(), SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(other.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"), SQLITE_OK);
    // A folder where the journal would go: it cannot be written.
    const std::string journal = dlg.HistoryPath() + ".waiting";
    ASSERT_EQ(mkdir(journal.c_str(), 0700), 0);
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_EQ(dlg.RecordList().GetItemCount(), 1);

    // Yes to the unexported rows, No to the history: the window stays.
    dialogs.shown.clear();
    dialogs.answers = {IDYES, IDNO};
    dlg.SendCommand(IDCANCEL);
    EXPECT_FALSE(dlg.HasEnded());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_NE(dialogs.shown[1].text.find("1 records or batch events could not be stored in the "
                                         "record history " +
                                         dlg.HistoryPath()),
              std::string::npos)
        << dialogs.shown[1].text;

    // The journal writable again: the next record takes the first along,
    // and ending asks only about the export.
    ASSERT_EQ(rmdir(journal.c_str()), 0);
    dlg.SendCommand(IDC_TEST_ADD);
    dialogs.shown.clear();
    dialogs.answers = {IDYES};
    dlg.SendCommand(IDCANCEL);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dialogs.shown.size(), 1u);

    // The lock gone, the next start takes both in.
    other.Exec("COMMIT");
    other.Close();
    history::HistoryStore store(dlg.HistoryPath());
    EXPECT_EQ(store.Retry(), "");
    EXPECT_EQ(store.RecordsAfter(0, 1000).size(), mix.size() + 2);
}
