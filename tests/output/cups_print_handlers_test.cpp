// Print Single and Print One Page of the real window, through the real
// printer seam, to the default queue of a CUPS scheduler of the test's own
// or to the label printer chosen in the Label Printer dialog, with or
// without their preview; the job is read back from the spool as the
// scheduler received it and its words are found at their places with
// pdftotext -bbox. Skipped where the scheduler cannot run.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>

#include "app/window/label_preview_dialog.h"
#include "app/window/label_printer_dialog.h"
#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"
#include "tests/printing/label_prints.h"
#include "tests/printing/page_ink.h"
#include "tests/printing/pdf_words.h"
#include "tests/printing/private_cupsd.h"

namespace {

using tallyprint_test::ExpectPage;
using tallyprint_test::LabelPageTexts;
using tallyprint_test::PdfText;
using tallyprint_test::PdfWord;
using tallyprint_test::PrivateCupsd;
using tallyprint_test::SingleLabelTexts;

std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

class CupsWindowPrintTest : public MainWindowTest {
  protected:
    // The window holds the texts the printing layer's own label tests
    // expect, so their expected pages serve here too.
    void FillFields(CMytallydeskDlg& dlg) {
        dlg.SetDlgItemText(IDC_CUSTOMER_ID, "C01");
        dlg.SetDlgItemText(IDC_PRODUCT_BATCH, "PB-7");
        dlg.SetDlgItemText(IDC_BOX_NUM, "3");
        dlg.SetDlgItemText(IDC_BOX_COUNT, "10");
        dlg.SetDlgItemText(IDC_OPERATOR, "张三");
        dlg.SetDlgItemText(IDC_CARD_COUNT, "1234");
        dlg.SetLastRecordStamp("11/12/2026", "08:30:05");
    }

    // Starts the scheduler with a default queue; false (with the reason)
    // where it cannot run.
    bool StartPrinter(std::string* why) {
        if (!cupsd.Start(why)) return false;
        if (!cupsd.AddQueue("TestPdf", true, why)) return false;
        return true;
    }

    // Starts the scheduler with the office printer as the default and a
    // label printer beside it; false (with the reason) where it cannot run.
    bool StartTwoPrinters(std::string* why) {
        return cupsd.Start(why) && cupsd.AddQueue("Office", true, why) &&
               cupsd.AddQueue("Labels", false, why);
    }

    // The newest document in the spool, read back, once the jobs are done
    // and `jobs` documents have been spooled in all.
    void ReadTheJob(PdfText* pdf, std::size_t jobs = 1) {
        std::string why;
        ASSERT_TRUE(cupsd.WaitUntilJobsDone(120000, &why)) << why;
        const std::vector<std::string> documents = cupsd.SpooledDocuments();
        ASSERT_EQ(documents.size(), jobs) << cupsd.LogTail();
        const std::string& newest = documents.back();
        // The job carries the document name "printer" (IPP name tag,
        // 2-byte lengths) in its control file.
        const std::string jobName = std::string("\x42\x00\x08job-name\x00\x07printer", 20);
        EXPECT_NE(ReadAll(cupsd.ControlFileOf(newest)).find(jobName), std::string::npos);
        ASSERT_TRUE(tallyprint_test::ReadPdfWords(newest, pdf, &why)) << why;
    }

    PrivateCupsd cupsd;
};

// Runs `act` on the modal window of type Dialog as soon as one is open (the
// window's own event loop runs the check); a test that waits in vain fails
// after 20 s and the modal window is closed. Stops looking when it goes.
template <class Dialog>
class WhenModal {
  public:
    explicit WhenModal(std::function<void(Dialog&)> act) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, act, deadline] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = dynamic_cast<Dialog*>(modal)) {
                timer_.stop();
                ran = true;
                act(*dialog);
            } else if (std::chrono::steady_clock::now() > deadline) {
                timer_.stop();
                ADD_FAILURE() << "the window did not open";
                if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            }
        });
        timer_.start();
    }
    bool ran = false;

  private:
    QTimer timer_;
};

// Clicks a window's button as the operator does, Shift held or not. The
// held keys stay as the click left them, so a plain click follows a
// Shift-click in the tests.
void Click(CWnd* button, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QTest::mouseClick(button->Widget(), Qt::LeftButton, keys);
}

// Starts the scheduler with `start` (StartPrinter, StartTwoPrinters) or
// skips where it or pdftotext cannot run.
#define START_WITH_OR_SKIP(start)                                                    \
    do {                                                                             \
        std::string why;                                                             \
        if (!start(&why)) GTEST_SKIP() << "no private CUPS scheduler here: " << why; \
        if (tallyprint_test::PdftotextPath().empty())                                \
            GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";            \
    } while (0)
#define START_OR_SKIP() START_WITH_OR_SKIP(StartPrinter)
#define START_TWO_OR_SKIP() START_WITH_OR_SKIP(StartTwoPrinters)

TEST_F(CupsWindowPrintTest, PrintSingleReachesTheDefaultQueue) {
    START_OR_SKIP();
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    dlg.GetDlgItem(IDC_PRINT_SINGLE)->EnableWindow(TRUE);
    dlg.SendCommand(IDC_PRINT_SINGLE);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_FALSE(dlg.GetDlgItem(IDC_PRINT_SINGLE)->IsWindowEnabled());
    dlg.DestroyWindow();

    PdfText pdf;
    ReadTheJob(&pdf);
    if (HasFatalFailure()) return;
    ExpectPage(pdf, 300, SingleLabelTexts());
    // Read from the top down, the label gives its lines in this order,
    // the large figure between the box line and the operator.
    std::vector<PdfWord> words = pdf.words;
    std::sort(words.begin(), words.end(),
              [](const PdfWord& a, const PdfWord& b) { return a.yMin < b.yMin; });
    std::vector<std::string> order;
    for (const PdfWord& w : words) order.push_back(w.text);
    const std::vector<std::string> expected = {
        "CustomerID:C01", "ProductBatch:PB-7",    "BoxSerialNo.:3/10", "1234",
        "Operator:张三",  "PrintDate:11/12/2026", "PrintTime:08:30:05"};
    EXPECT_EQ(order, expected);
}

// Boxes 15 to 22 asked for: boxes 15 to 20 fill the page; box 18's row holds
// no quantity, so its label has no figure.
TEST_F(CupsWindowPrintTest, PrintOnePageReachesTheDefaultQueue) {
    START_OR_SKIP();
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    for (int k = 1; k <= 20; ++k) {
        dlg.Session().PutRecord(Record{k, k == 18 ? " " : std::to_string(3 * k), 0, "", ""});
    }
    dlg.Session().book().SetCounters(20, 0);
    dlg.SetDlgItemText(IDC_PRINT_START_BOX_NUM, "15");
    dlg.SetDlgItemText(IDC_PRINT_END_BOX_NUM, "22");
    dlg.GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
    dlg.SendCommand(IDC_PRINT_ONE_PAGE);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_FALSE(dlg.GetDlgItem(IDC_PRINT_ONE_PAGE)->IsWindowEnabled());
    dlg.DestroyWindow();

    PdfText pdf;
    ReadTheJob(&pdf);
    if (HasFatalFailure()) return;
    ExpectPage(pdf, 300, LabelPageTexts(15, 20));
}

// Without a default queue the operator is told, and nothing is spooled.
TEST_F(CupsWindowPrintTest, NoDefaultQueueIsTold) {
    std::string why;
    if (!cupsd.Start(&why)) GTEST_SKIP() << "no private CUPS scheduler here: " << why;
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    dlg.SendCommand(IDC_PRINT_SINGLE);
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"No default Printer,or not install Printer!"});
    EXPECT_TRUE(cupsd.SpooledDocuments().empty());
    dlg.DestroyWindow();
}

// The label printer is chosen in its dialog, where every queue is listed
// with the system default first; both prints go to it, not to the default,
// and the choice is saved and comes back at the next start.
TEST_F(CupsWindowPrintTest, ChosenLabelPrinterTakesBothPrintsAndIsKept) {
    START_TWO_OR_SKIP();
    std::string why;
    ASSERT_TRUE(cupsd.DescribeQueue("Labels", "Zebra beside the counter", &why)) << why;
    {
        CMytallydeskDlg dlg;
        dlg.Create();
        FillFields(dlg);
        CWnd* button = dlg.GetDlgItem(IDC_LABEL_PRINTER);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetWindowText(), "Label Printer");
        EXPECT_EQ(button->Widget()->accessibleName(), "Label Printer");
        EXPECT_TRUE(button->IsWindowEnabled());

        WhenModal<LabelPrinterDialog> choose([](LabelPrinterDialog& d) {
            QTreeWidget* list = d.QueueList();
            std::vector<std::string> rows;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = list->topLevelItem(i);
                rows.push_back(
                    (row->text(0) + " | " + row->text(1) + " | " + row->text(2)).toStdString());
            }
            const std::vector<std::string> expected = {
                "System default | Office | idle",
                "Labels | Zebra beside the counter | idle",
                "Office | Office | idle",
            };
            EXPECT_EQ(rows, expected);
            EXPECT_EQ(d.Choice(), "") << "the system default until one is chosen";
            EXPECT_TRUE(d.Select("Labels"));
            d.accept();
        });
        Click(button);
        EXPECT_TRUE(choose.ran);
        EXPECT_EQ(dlg.Session().settings().labelPrinter, "Labels");

        dlg.GetDlgItem(IDC_PRINT_SINGLE)->EnableWindow(TRUE);
        Click(dlg.GetDlgItem(IDC_PRINT_SINGLE));
        PdfText pdf;
        ReadTheJob(&pdf);
        if (HasFatalFailure()) return;
        ExpectPage(pdf, 300, SingleLabelTexts());

        for (int k = 1; k <= 20; ++k)
            dlg.Session().PutRecord(Record{k, k == 18 ? " " : std::to_string(3 * k), 0, "", ""});
        dlg.Session().book().SetCounters(20, 0);
        dlg.SetDlgItemText(IDC_PRINT_START_BOX_NUM, "15");
        dlg.SetDlgItemText(IDC_PRINT_END_BOX_NUM, "22");
        dlg.GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
        Click(dlg.GetDlgItem(IDC_PRINT_ONE_PAGE));
        ReadTheJob(&pdf, 2);
        if (HasFatalFailure()) return;
        ExpectPage(pdf, 300, LabelPageTexts(15, 20));
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        EXPECT_EQ(cupsd.JobCountOn("Labels"), 2);
        EXPECT_EQ(cupsd.JobCountOn("Office"), 0);
        dlg.DestroyWindow();  // saves the settings
    }
    EXPECT_NE(Settings().find("StampNo=张三\r\nLabelPrinter=Labels\r\n\r\n"), std::string::npos)
        << Settings();

    CMytallydeskDlg again;
    again.Create();
    EXPECT_EQ(again.Session().settings().labelPrinter, "Labels");
    // Back to the system default: the key goes from the file again.
    WhenModal<LabelPrinterDialog> reset([](LabelPrinterDialog& d) {
        EXPECT_EQ(d.Choice(), "Labels");
        EXPECT_TRUE(d.Select(""));
        d.accept();
    });
    Click(again.GetDlgItem(IDC_LABEL_PRINTER));
    EXPECT_TRUE(reset.ran);
    again.DestroyWindow();
    EXPECT_EQ(Settings().find("LabelPrinter"), std::string::npos) << Settings();
}

// A chosen label printer that is stopped, or was removed, is named with
// the reason, and nothing is printed: not there, nor on the default printer.
// The dialog shows the stopped queue's reason, and a removed one as gone.
TEST_F(CupsWindowPrintTest, StoppedOrRemovedLabelPrinterIsToldAndNothingPrinted) {
    START_TWO_OR_SKIP();
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    const struct {
        const char* what;
        std::function<bool(std::string*)> change;
        std::string state, told;
    } cases[] = {
        {"stopped", [&](std::string* why) { return cupsd.StopQueue("Labels", "paper jam", why); },
         "stopped: paper jam",
         "The label printer \"Labels\" is stopped (paper jam), so nothing was printed."},
        {"removed", [&](std::string* why) { return cupsd.RemoveQueue("Labels", why); },
         "no longer exists",
         "The label printer \"Labels\" no longer exists, so nothing was printed.\n"
         "Choose another one with Label Printer."},
    };
    // Names no scheduler can hold, as a hand-edited settings file may give
    // them: told as gone like any other.
    for (const std::string& name :
         {std::string(2000, 'x'), std::string("../a b/c/d"), std::string("\xff\xfe%s%n")}) {
        dlg.Session().settings().labelPrinter = name;
        dialogs.shown.clear();
        dlg.GetDlgItem(IDC_PRINT_SINGLE)->EnableWindow(TRUE);
        Click(dlg.GetDlgItem(IDC_PRINT_SINGLE));
        EXPECT_EQ(dialogs.Texts(),
                  std::vector<std::string>{"The label printer \"" + name +
                                           "\" no longer exists, so nothing was printed.\n"
                                           "Choose another one with Label Printer."});
    }
    dlg.Session().settings().labelPrinter = "Labels";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        ASSERT_TRUE(c.change(&why)) << why;
        for (int button : {IDC_PRINT_SINGLE, IDC_PRINT_ONE_PAGE}) {
            dialogs.shown.clear();
            dlg.GetDlgItem(button)->EnableWindow(TRUE);
            Click(dlg.GetDlgItem(button));
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.told});
            EXPECT_FALSE(dlg.GetDlgItem(button)->IsWindowEnabled());
        }
        WhenModal<LabelPrinterDialog> look([&c](LabelPrinterDialog& d) {
            const QTreeWidgetItem* row = d.QueueList()->currentItem();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text(LabelPrinterDialog::kName).toStdString(), "Labels");
            EXPECT_EQ(row->text(LabelPrinterDialog::kState).toStdString(), c.state);
            d.reject();
        });
        Click(dlg.GetDlgItem(IDC_LABEL_PRINTER));
        EXPECT_TRUE(look.ran);
        EXPECT_EQ(dlg.Session().settings().labelPrinter, "Labels") << "kept when cancelled";
    }
    std::string why;
    ASSERT_TRUE(cupsd.WaitUntilJobsDone(120000, &why)) << why;
    EXPECT_TRUE(cupsd.SpooledDocuments().empty());
    EXPECT_EQ(cupsd.JobCountOn("Office"), 0);
    dlg.DestroyWindow();
}

// Shift+click shows the page the label printer will print: Cancel prints
// nothing and leaves the button enabled, Print prints it there; the preview
// has ink exactly where the printed page has its words.
TEST_F(CupsWindowPrintTest, ShiftClickPreviewsThePageAsItPrints) {
    START_TWO_OR_SKIP();
    std::string output;
    ASSERT_TRUE(cupsd.RunTool("lpadmin", {"-p", "Labels", "-o", "Resolution=600dpi"}, &output))
        << output;
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    for (int k = 1; k <= 20; ++k)
        dlg.Session().PutRecord(Record{k, k == 18 ? " " : std::to_string(3 * k), 0, "", ""});
    dlg.Session().book().SetCounters(20, 0);
    dlg.SetDlgItemText(IDC_PRINT_START_BOX_NUM, "15");
    dlg.SetDlgItemText(IDC_PRINT_END_BOX_NUM, "22");
    dlg.Session().settings().labelPrinter = "Labels";

    std::size_t jobs = 0;
    for (int button : {IDC_PRINT_SINGLE, IDC_PRINT_ONE_PAGE}) {
        SCOPED_TRACE(button);
        CWnd* print = dlg.GetDlgItem(button);
        print->EnableWindow(TRUE);
        // From the keyboard as well: Shift+Space on the button.
        WhenModal<LabelPreviewDialog> cancel([](LabelPreviewDialog& d) { d.reject(); });
        QTest::keyClick(print->Widget(), Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_TRUE(cancel.ran);
        EXPECT_TRUE(print->IsWindowEnabled()) << "nothing printed: the operator may print";

        QImage shown;
        std::string title;
        WhenModal<LabelPreviewDialog> accept([&](LabelPreviewDialog& d) {
            shown = d.Page();
            title = d.windowTitle().toStdString();
            d.accept();
        });
        Click(print, Qt::ShiftModifier);
        ASSERT_TRUE(accept.ran);
        EXPECT_FALSE(print->IsWindowEnabled());
        EXPECT_NE(title.find("Labels"), std::string::npos) << title;
        PdfText pdf;
        ReadTheJob(&pdf, ++jobs);
        if (HasFatalFailure()) return;
        ExpectPage(pdf, 600,
                   button == IDC_PRINT_SINGLE ? SingleLabelTexts() : LabelPageTexts(15, 20));
        tallyprint_test::ExpectInkAtWords(shown, pdf);
        EXPECT_EQ(cupsd.JobCountOn("Labels"), static_cast<int>(jobs));
    }
    EXPECT_EQ(cupsd.JobCountOn("Office"), 0);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    dlg.DestroyWindow();
}

// Preview in the Label Printer dialog shows the single label on the queue
// selected there, before it is chosen; printing from it prints there, and
// cancelling the dialog keeps the choice as it was.
TEST_F(CupsWindowPrintTest, DialogPreviewShowsTheSelectedQueuesLabel) {
    START_TWO_OR_SKIP();
    CMytallydeskDlg dlg;
    dlg.Create();
    FillFields(dlg);
    QImage shown;
    std::string title;
    bool previewRan = false;
    WhenModal<LabelPrinterDialog> choose([&](LabelPrinterDialog& d) {
        EXPECT_TRUE(d.Select("Labels"));
        WhenModal<LabelPreviewDialog> preview([&](LabelPreviewDialog& p) {
            shown = p.Page();
            title = p.windowTitle().toStdString();
            p.accept();
        });
        QPushButton* button = nullptr;
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == "Preview") button = b;
        ASSERT_NE(button, nullptr);
        button->click();
        previewRan = preview.ran;
        d.reject();
    });
    Click(dlg.GetDlgItem(IDC_LABEL_PRINTER));
    ASSERT_TRUE(choose.ran);
    ASSERT_TRUE(previewRan);
    EXPECT_NE(title.find("Labels"), std::string::npos) << title;
    EXPECT_EQ(dlg.Session().settings().labelPrinter, "");

    PdfText pdf;
    ReadTheJob(&pdf);
    if (HasFatalFailure()) return;
    ExpectPage(pdf, 300, SingleLabelTexts());
    tallyprint_test::ExpectInkAtWords(shown, pdf);
    EXPECT_EQ(cupsd.JobCountOn("Labels"), 1);
    EXPECT_EQ(cupsd.JobCountOn("Office"), 0);
    dlg.DestroyWindow();
}

}  // namespace

// The CUPS client is pointed at the tests' own scheduler before anything
// asks for a printer: the client library keeps the first server it used.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tallyprint_test::UsePrivateCupsServer();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
