// The HISTORY button and the History window of the real main window
// (offscreen): its labelled fields, a search on a generated database with
// its lazily fetched table, totals and chart, and the selection exported
// with the main list's CSV and workbook exports, read back as their own
// tests read them.
#include "app/window/history_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
                const QString& op) {
        Field<QDateEdit>(window, "From")->setDate(QDate::fromString(from, "yyyy-MM-dd"));
        Field<QDateEdit>(window, "To")->setDate(QDate::fromString(to, "yyyy-MM-dd"));
        Field<QLineEdit>(window, "Batch")->setText(batch);
        Field<QLineEdit>(window, "Operator")->setText(op);
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == "Find") b->click();
    }

    std::vector<HistoryRecord> Matching(const std::string& from, const std::string& to,
                                        const std::string& batch, const std::string& op) {
        std::vector<HistoryRecord> found;
        for (auto r = mix.rbegin(); r != mix.rend(); ++r) {
            const std::string day = r->recordedAt.substr(0, 10);
            if (day >= from && day <= to && (batch.empty() || r->batch == batch) &&
                (op.empty() || r->operatorName == op))
                found.push_back(*r);
        }
        return found;
    }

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

// The selection (all of it, also the rows not fetched yet) goes out as the
// main list's exports write it: CSV lines newest first, and the record
// sheet under the main list's headings.
TEST_F(HistoryWindowTest, TheSelectionIsExportedAsTheMainListsExportsWriteIt) {
    HistoryWindow& window = Open();
    Search(window, "2014-08-09", "2014-08-10", "B1", "");
    const std::vector<HistoryRecord> expected = Matching("2014-08-09", "2014-08-10", "B1", "");
    ASSERT_EQ(expected.size(), 200u);
    ASSERT_TRUE(window.model().canFetchMore(QModelIndex()) || window.model().rowCount() == 200);

    dialogs.savePaths = {out / "b1.csv"};
    window.ExportCsv();
    std::string lines;
    for (const HistoryRecord& r : expected)
        lines += std::to_string(r.recordNumber) + "," + r.quantityText + "," +
                 std::to_string(r.runningSum) + "," + r.operatorName + "," + r.recordedAt + "\r\n";
    EXPECT_EQ(tallytest::ReadBytes(out / "b1.csv"), lines);

    dialogs.savePaths = {out / "b1.xlsx"};
    window.ExportWorkbook();
    const std::vector<std::string> sheet = automation::testing::ReadWorkbook(out / "b1.xlsx");
    auto has = [&sheet](const std::string& head) {
        for (const std::string& l : sheet)
            if (l.rfind(head, 0) == 0) return true;
        return false;
    };
    std::string dump;
    for (const std::string& l : sheet) dump += l + "\n";
    EXPECT_TRUE(has("cell 0 A2 text \"NUMBER\"")) << dump;
    EXPECT_TRUE(has("cell 0 B2 text \"SINGLE QUANTITY\"")) << dump;
    EXPECT_TRUE(has("cell 0 E3 text \"" + expected.front().recordedAt + "\"")) << dump;
    EXPECT_TRUE(has("cell 0 E202 text \"" + expected.back().recordedAt + "\"")) << dump;
    EXPECT_FALSE(has("cell 0 A203 ")) << dump;
    EXPECT_TRUE(dialogs.shown.empty());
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
