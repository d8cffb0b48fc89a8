// Labels of records found in the History window, printed through the real
// printer seam to the default queue of a CUPS scheduler of the test's own
// and read back from the spool with pdftotext: the same pages the main
// window prints for the same fields. Skipped where the scheduler cannot run.
#include <QApplication>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QTableView>

#include "app/window/history_window.h"
#include "app/window/resource.h"
#include "history/history_store.h"
#include "tests/app/main_window_fixture.h"
#include "tests/history/history_fixture.h"
#include "tests/printing/label_prints.h"
#include "tests/printing/pdf_words.h"
#include "tests/printing/private_cupsd.h"

namespace {

using tallyprint_test::PdfText;
using tallyprint_test::PrivateCupsd;

// A record with the fields the printing layer's label tests expect.
HistoryRecord LabelRecord(int number, const std::string& quantity) {
    HistoryRecord r = historytest::Record("2026-12-11 08:30:05", std::atoi(quantity.c_str()),
                                          "PB-7", "张三", "C01");
    r.recordNumber = number;
    r.quantityText = quantity;
    r.boxNum = "3";
    r.boxCount = "10";
    return r;
}

class HistoryPrintTest : public MainWindowTest {
  protected:
    HistoryPrintTest() {
        dlg.Create();
        // Boxes 15 to 20 without 18 (no record, no figure), box n counting
        // 3n; then the single label's record.
        std::vector<HistoryRecord> records;
        for (int n = 15; n <= 20; ++n)
            if (n != 18) records.push_back(LabelRecord(n, std::to_string(3 * n)));
        records.push_back(LabelRecord(3, "1234"));
        history::HistoryStore store(dlg.HistoryPath());
        EXPECT_EQ(store.Store(historytest::Entries(records)), "");
    }
    ~HistoryPrintTest() override { dlg.DestroyWindow(); }

    // The window opened on the records' day.
    HistoryWindow& Open() {
        dlg.SendCommand(IDC_HISTORY);
        HistoryWindow& window = *dlg.History();
        for (QDateEdit* date : window.findChildren<QDateEdit*>())
            date->setDate(QDate(2026, 12, 11));
        window.Find();
        return window;
    }

    void Select(HistoryWindow& window, const std::vector<int>& rows) {
        // The current row first: the view makes it the whole selection.
        window.table().setCurrentIndex(window.model().index(rows.front(), 0));
        QItemSelectionModel* selection = window.table().selectionModel();
        for (int row : rows)
            selection->select(window.model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void ReadTheJob(PdfText* pdf) {
        std::string why;
        ASSERT_TRUE(cupsd.WaitUntilJobsDone(120000, &why)) << why;
        const std::vector<std::string> documents = cupsd.SpooledDocuments();
        ASSERT_EQ(documents.size(), 1u) << cupsd.LogTail();
        ASSERT_TRUE(tallyprint_test::ReadPdfWords(documents[0], pdf, &why)) << why;
    }

    PrivateCupsd cupsd;
    CMytallydeskDlg dlg;
};

// The scheduler with a default queue, and pdftotext to read the page, or
// the test is skipped.
#define START_OR_SKIP()                                                   \
    do {                                                                  \
        START_CUPSD_OR_SKIP(cupsd);                                       \
        ADD_QUEUE(cupsd, "TestPdf", true);                                \
        if (tallyprint_test::PdftotextPath().empty())                     \
            GTEST_SKIP() << "pdftotext is not installed (poppler-utils)"; \
    } while (0)

TEST_F(HistoryPrintTest, ASingleLabelOfTheCurrentRecord) {
    START_OR_SKIP();
    HistoryWindow& window = Open();
    ASSERT_EQ(window.model().rowCount(), 6);
    Select(window, {0});  // the newest: record 3
    window.PrintSingle();
    EXPECT_TRUE(dialogs.shown.empty());
    PdfText pdf;
    ReadTheJob(&pdf);
    if (HasFatalFailure()) return;
    tallyprint_test::ExpectPage(pdf, 300, tallyprint_test::SingleLabelTexts());
}

TEST_F(HistoryPrintTest, APageOfTheSelectedBoxes) {
    START_OR_SKIP();
    HistoryWindow& window = Open();
    ASSERT_EQ(window.model().rowCount(), 6);
    Select(window, {1, 2, 3, 4, 5});  // records 20, 19, 17, 16, 15
    window.PrintPage();
    EXPECT_TRUE(dialogs.shown.empty());
    PdfText pdf;
    ReadTheJob(&pdf);
    if (HasFatalFailure()) return;
    tallyprint_test::ExpectPage(pdf, 300, tallyprint_test::LabelPageTexts(15, 20));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tallyprint_test::UsePrivateCupsServer();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
