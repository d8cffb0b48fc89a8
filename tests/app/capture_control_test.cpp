// The capture handlers with a stand-in machine: the three states and their
// buttons, the messages, the fetch on demand, the machine's counters, the
// made-up record, SAVE and the click on a record.
#include <sys/stat.h>

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "link/tallylink.h"
#include "tests/app/capture_fixture.h"
#include "tests/support/qt_wait_until.h"

namespace {

// The expected look of the window in one state: the enabled state of five buttons, the capture
// button's caption, whether timer 1 runs, and how the status line begins.
struct Buttons {
    bool connect, getRecord, getState, disconnect, capture;
    const char* caption;
    bool timer;
    const char* status;  // how the status line begins
};

// Disconnected: only CONNECT is enabled, and the capture is off.
const Buttons kDisconnected{true,  false,           false, false,
                            false, "START_CAPTURE", false, "Not connected |"};
const Buttons kConnected{
    false, true, true, true, true, "START_CAPTURE", false, "Connected, not capturing |"};
const Buttons kCapturing{false, true,           true, true,
                         true,  "STOP_CAPTURE", true, "Connected, capturing |"};

// Compared byte for byte, including the trailing blank and the CRLF. The time matches the fixed
// clock the list tests read back as the last record time.
const char kFetchLine[] = "------09:05:12 Get New Reocrd:-------- \r\n";

}  // namespace

// Keeps each state's status background, keyed by the status prefix, so the walk can check that all
// three colours differ.
class CaptureStates : public CaptureTest {
  protected:
    // END_BATCH must be enabled in every state. The timer must agree with the session's capturing
    // flag. The status line is checked as a prefix (rfind at 0), since the batch part follows.
    void Expect(const Buttons& b, const char* step) {
        EXPECT_EQ(Enabled(IDC_CONNECT_MACHINE), b.connect) << step;
        EXPECT_EQ(Enabled(IDC_GET_RECORD), b.getRecord) << step;
        EXPECT_EQ(Enabled(IDC_GET_RECORD_STATE), b.getState) << step;
        EXPECT_EQ(Enabled(IDC_DISCONNECT), b.disconnect) << step;
        EXPECT_EQ(Enabled(IDC_START_CAPTURE), b.capture) << step;
        EXPECT_EQ(Text(IDC_START_CAPTURE), b.caption) << step;
        EXPECT_TRUE(Enabled(IDC_END_BATCH)) << step;
        EXPECT_EQ(dlg.HasTimer(1), b.timer) << step;
        EXPECT_EQ(dlg.Session().capturing(), b.timer) << step;
        EXPECT_EQ(Text(IDC_STATUS_LINE).rfind(b.status, 0), 0u) << step;
        // Each state in a colour of its own.
        grounds[b.status] =
            dlg.GetDlgItem(IDC_STATUS_LINE)->Widget()->palette().color(QPalette::Window);
    }
    std::map<std::string, QColor> grounds;
};

TEST_F(CaptureStates, EveryTransitionLeavesItsButtonsAndCaption) {
    Open();
    Expect(kDisconnected, "start");

    // With connectResult left at 0 the connection fails, so the window must stay disconnected and
    // show one note.
    dlg.SendCommand(IDC_CONNECT_MACHINE);  // the library answers 0
    Expect(kDisconnected, "connect failed");
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"NRV7350K Card Counter Not Connected, Failed!"});
    EXPECT_EQ(dialogs.shown[0].caption, "Note");

    device.connectResult = 1;
    // While the success note is open, the buttons must still show the disconnected state; the
    // switch to connected happens only after the box is dismissed.
    bool stillDisconnectedWhileShown = false;
    dialogs.whileShown = [&](const ScriptedDialogs::ShownBox&) {
        stillDisconnectedWhileShown = Enabled(IDC_CONNECT_MACHINE) && !Enabled(IDC_GET_RECORD);
    };
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dialogs.whileShown = nullptr;
    EXPECT_TRUE(stillDisconnectedWhileShown);
    EXPECT_EQ(dialogs.shown.back().text, "NRV7350K Card Counter Connected, Success!");
    EXPECT_EQ(dialogs.shown.back().caption, "Note");
    Expect(kConnected, "connected");

    dlg.SendCommand(IDC_START_CAPTURE);
    Expect(kCapturing, "capturing");
    dlg.SendCommand(IDC_START_CAPTURE);
    Expect(kConnected, "stopped");
    dlg.SendCommand(IDC_START_CAPTURE);
    // Ending the batch while capturing must stop the capture and return to the connected state.
    dlg.SendCommand(IDC_END_BATCH);
    Expect(kConnected, "batch ended while capturing");
    dlg.SendCommand(IDC_START_CAPTURE);
    // Disconnecting during a capture must stop it too, and must reach the device exactly once.
    dlg.SendCommand(IDC_DISCONNECT);
    Expect(kDisconnected, "disconnected while capturing");
    EXPECT_EQ(device.disconnects, 1);
    dlg.SendCommand(IDC_END_BATCH);
    Expect(kDisconnected, "batch ended while disconnected");
    // Only the two connect notes were shown; none of the later steps raised a box.
    EXPECT_EQ(dialogs.shown.size(), 2u);
    ASSERT_EQ(grounds.size(), 3u);
    EXPECT_NE(grounds[kDisconnected.status], grounds[kConnected.status]);
    EXPECT_NE(grounds[kConnected.status], grounds[kCapturing.status]);
    EXPECT_NE(grounds[kDisconnected.status], grounds[kCapturing.status]);
}

// The status line names the batch and counts its records and cards; a
// machine lost during the capture shows there too.
TEST_F(CaptureTest, TheStatusLineNamesTheBatchAndCountsItsRecordsAndCards) {
    device.connectResult = 1;
    Open();
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SetDlgItemText(IDC_PRODUCT_BATCH, "B-17");
    dlg.UpdateData(TRUE);
    dlg.SendCommand(IDC_START_CAPTURE);
    // Two records of 120 and 80 give "2 records, 200 cards".
    Tick({120, 80});
    EXPECT_EQ(Text(IDC_STATUS_LINE),
              "Connected, capturing | Batch B-17 | This batch: 2 records, 200 cards");
    // Four ticks with no answer are enough for the status to report the machine lost, while
    // keeping the batch name.
    device.answers = false;
    for (int i = 0; i < 4; ++i) Tick({});
    EXPECT_EQ(Text(IDC_STATUS_LINE).rfind("Machine lost, the capture waits for it | Batch B-17", 0),
              0u)
        << Text(IDC_STATUS_LINE);
    device.answers = true;
    // With the device answering again, ending the batch restores the connected status and zeroes
    // the counts, but keeps the batch name.
    dlg.SendCommand(IDC_END_BATCH);
    EXPECT_EQ(Text(IDC_STATUS_LINE),
              "Connected, not capturing | Batch B-17 | This batch: 0 records, 0 cards");
}

TEST_F(CaptureStates, TheCaptureTimerPollsUntilStopped) {
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    // Three polls: the empty middle one must add nothing. The newest record is listed first, so
    // the rows read 14, 13, 12.
    device.batches = {{12}, {}, {13, 14}};
    dlg.SetCaptureInterval(5);
    dlg.SendCommand(IDC_START_CAPTURE);
    // QtWaitUntil runs the event loop, so the real capture timer fires at the 5 ms interval.
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return device.recordCalls >= 3; }));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"14", "13", "12"}));
    dlg.SendCommand(IDC_START_CAPTURE);
    const int calls = device.recordCalls;
    // Ten ticks' time passing without a poll is what is checked here.
    QTest::qWait(50);
    EXPECT_EQ(device.recordCalls, calls);  // stopped
}

TEST_F(CaptureTest, ATickWithRecordsAppendsOneFetchLineAndShowsTheCount) {
    Open();
    // One tick delivering three records adds a single fetch line. The record count shows the three
    // delivered, and export becomes possible once rows exist.
    Tick({10, 20, 30});
    EXPECT_EQ(Column(1), (std::vector<std::string>{"30", "20", "10"}));
    EXPECT_EQ(dlg.Session().pane(), kFetchLine);
    EXPECT_EQ(Text(IDC_MESSAGE), kFetchLine);
    EXPECT_EQ(Text(IDC_RECORD_COUNT), "3");
    EXPECT_TRUE(Enabled(IDC_EXPORT_EXCEL));

    dlg.SendCommand(IDC_CLEAR_MESSAGE);
    EXPECT_EQ(dlg.Session().pane(), "");
    EXPECT_EQ(Text(IDC_MESSAGE), "");
}

// The limit is strict. At exactly 20000 characters the pane is kept and the fetch line is
// appended. At 20001 the pane is cleared, but only by a tick that delivers records, after which it
// holds just the new fetch line.
TEST_F(CaptureTest, AMessagePaneOver20000CharactersIsClearedByTheNextRecords) {
    Open();
    dlg.Session().pane() = std::string(20000, 'x');
    Tick({1});
    EXPECT_EQ(dlg.Session().pane(), std::string(20000, 'x') + kFetchLine);  // not over: kept

    dlg.Session().pane() = std::string(20001, 'y');
    Tick({});  // nothing delivered: left alone
    EXPECT_EQ(dlg.Session().pane().size(), 20001u);
    Tick({2});
    EXPECT_EQ(dlg.Session().pane(), kFetchLine);
    EXPECT_EQ(Text(IDC_MESSAGE), kFetchLine);
}

// Column 0 numbers the records and column 2 runs a sum within that numbering. Ticking 5, 6, 7
// gives sums 5, 11, 18 under numbers 1 to 3. Answering No restarts at 1, so 10 and 20 get numbers
// 1 and 2 with sums 10 and 30, and rows are listed newest first.
TEST_F(CaptureTest, GetRecordAnsweredNoRestartsTheNumbering) {
    Open();
    Tick({5, 6, 7});
    dialogs.answers = {IDNO};
    device.batches.push_back({10, 20});
    dlg.SendCommand(IDC_GET_RECORD);
    EXPECT_EQ(dialogs.shown.back().text, "Extend the Record Count ?");
    EXPECT_EQ(dialogs.shown.back().caption, "tallydesk");
    // The low four bits of a message box type select its buttons, so only that part is compared
    // with MB_YESNO.
    EXPECT_EQ(dialogs.shown.back().type & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2", "1", "3", "2", "1"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"30", "10", "18", "11", "5"}));
    // One fetch line comes from the tick and one from GET_RECORD.
    EXPECT_EQ(dlg.Session().pane(), std::string(kFetchLine) + kFetchLine);

    // Answered No and nothing waiting: the totals still show the old figures
    // while the next record will be number 1.
    dialogs.answers = {IDNO};
    device.batches.push_back({});
    dlg.SendCommand(IDC_GET_RECORD);
    EXPECT_EQ(Text(IDC_TOTAL_RECORD_COUNT), "2");
    EXPECT_EQ(Text(IDC_TOTAL_SUM), "30");
    EXPECT_EQ(dlg.Session().book().number(), 0);
    Tick({4});
    EXPECT_EQ(Column(0).front(), "1");
}

TEST_F(CaptureTest, GetRecordStateShowsTheMachinesCounters) {
    Open();
    // Three records kept in the machine sum to 777. The state request must show that sum and the
    // count with one state call, without fetching the records.
    for (unsigned quantity : {250u, 260u, 267u}) device.machine.AddRecord(quantity);
    dlg.SendCommand(IDC_GET_RECORD_STATE);
    EXPECT_EQ(Text(IDC_SUM_OF_CARD), "777");
    EXPECT_EQ(Text(IDC_RECORD_COUNT), "3");
    EXPECT_EQ(device.stateCalls, 1);
}

// A machine that does not answer, through each call the window makes of it:
// the call fails and nothing changes (rows, totals, the machine's counters
// on screen, the message pane, the capture), without a word beyond the
// question GET_RECORD always asks first. The count waiting in the machine
// comes in once it answers again.
struct SilentCall {
    const char* name;
    int command;  // 0: a capture tick
    // The number of boxes the call adds even when it fails; only GET_RECORD asks its question
    // first.
    size_t boxes;
};

class SilentMachine : public CaptureTest, public ::testing::WithParamInterface<SilentCall> {};

TEST_P(SilentMachine, AFailedCallChangesNothingAndTheKeptCountComesOnce) {
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    // Set-up: two records are taken, and the machine then keeps a 7 that is shown only as a
    // counter. The record count is typed over with 9, so any write-back by the failed call would
    // show.
    Tick({10, 20});
    device.machine.AddRecord(7);
    dlg.SendCommand(IDC_GET_RECORD_STATE);
    dlg.SetDlgItemText(IDC_RECORD_COUNT, "9");
    dlg.UpdateData(TRUE);
    const std::vector<std::string> rows = Column(2);
    const std::string message = dlg.Session().pane();
    const size_t shown = dialogs.shown.size();
    ASSERT_EQ(Text(IDC_SUM_OF_CARD), "7");

    device.answers = false;
    dialogs.answers = {IDYES};
    if (GetParam().command == 0) {
        dlg.Session().Tick();
    } else {
        dlg.SendCommand(GetParam().command);
    }
    EXPECT_EQ(Column(2), rows);
    EXPECT_EQ(dlg.Session().book().number(), 2);
    EXPECT_EQ(dlg.Session().book().sum(), 30);
    // Still 9: the failed call did not put the machine's count back into the field.
    EXPECT_EQ(dlg.RecordCount(), 9u);
    EXPECT_EQ(Text(IDC_SUM_OF_CARD), "7");
    EXPECT_EQ(dlg.Session().pane(), message);
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_EQ(dialogs.shown.size(), shown + GetParam().boxes);

    // Answering again, the machine hands over the count it kept, once.
    device.answers = true;
    // The first tick must deliver the kept 7 and the second must deliver nothing, which proves it
    // comes once. The machine then holds no records.
    dlg.Session().Tick();
    dlg.Session().Tick();
    EXPECT_EQ(Column(1), (std::vector<std::string>{"7", "20", "10"}));
    EXPECT_EQ(device.machine.RecordCount(), 0u);
}

// Each case is named after its call, so a failure names the call that changed something.
INSTANTIATE_TEST_SUITE_P(Calls, SilentMachine,
                         ::testing::Values(SilentCall{"CaptureTick", 0, 0},
                                           SilentCall{"GetRecord", IDC_GET_RECORD, 1},
                                           SilentCall{"GetRecordState", IDC_GET_RECORD_STATE, 0}),
                         [](const ::testing::TestParamInfo<SilentCall>& row) {
                             return std::string(row.param.name);
                         });

// Each made-up record holds 100 cards. After answering No the numbering restarts at 1; twelve
// records in all give a sum and total of 1200 and a box number of 12.
TEST_F(CaptureTest, TestAddMakesUpRecordsOfAHundred) {
    Open();
    Tick({5, 6});
    dialogs.answers = {IDNO};
    dlg.SendCommand(IDC_TEST_ADD);
    EXPECT_EQ(dialogs.shown.back().text, "是否记录累加？");
    EXPECT_EQ(dialogs.shown.back().caption, "tallydesk");
    EXPECT_EQ(Column(0).front(), "1");
    EXPECT_EQ(Column(1).front(), "1001");
    EXPECT_EQ(Column(2).front(), "100");
    EXPECT_EQ(Text(IDC_RECORD_COUNT), "3");                      // 2 delivered, then one more
    for (int i = 0; i < 11; ++i) dlg.SendCommand(IDC_TEST_ADD);  // Yes
    EXPECT_EQ(Column(1).front(), "10012");
    EXPECT_EQ(Column(2).front(), "1200");
    EXPECT_EQ(Text(IDC_TOTAL_SUM), "1200");
    EXPECT_EQ(Text(IDC_BOX_NUM), "12");
}

// Ending a batch empties the list, the numbering, the totals and the message pane. The operator
// edit and the machine's record count are left as they were.
TEST_F(CaptureTest, EndBatchClearsTheListCountersAndPaneButNotTheOtherEdits) {
    Open();
    Tick({5, 6});
    dlg.SetDlgItemText(IDC_OPERATOR, "typed");
    dlg.SendCommand(IDC_END_BATCH);
    EXPECT_EQ(dlg.RecordList().GetItemCount(), 0);
    EXPECT_EQ(dlg.Session().book().number(), 0);
    EXPECT_EQ(dlg.Session().book().sum(), 0);
    EXPECT_EQ(Text(IDC_TOTAL_SUM), "0");
    EXPECT_EQ(Text(IDC_TOTAL_RECORD_COUNT), "0");
    EXPECT_EQ(Text(IDC_MESSAGE), "");
    EXPECT_EQ(Text(IDC_OPERATOR), "typed");
    EXPECT_EQ(Text(IDC_RECORD_COUNT), "2");
}

// The first SAVE writes the settings file and opens the day log with a batch header.
TEST_F(CaptureTest, SaveReportsSuccessOnlyWhenTheSettingsFileWasWritten) {
    Open();
    dlg.SetDlgItemText(IDC_PRODUCT_BATCH, "B07");
    dlg.SetDlgItemText(IDC_OPERATOR, "12");
    dlg.SendCommand(IDC_SAVE);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Save parameter success !"});
    EXPECT_EQ(dialogs.shown[0].caption, "Card Manage");
    EXPECT_NE(Settings().find("BatchNo=B07\r\n"), std::string::npos);
    const std::string header = Lines({"------08/10/2014  09:05  BATCH -------- ",
                                      "ProductBatch:B07", "Operator:12", "SCAN RESULT:"});
    EXPECT_EQ(DayLog(), "--NEW_RECORD LOG FILE-- \r\n" + header);

    // Making the settings file read-only makes the second SAVE fail and say so, while the batch
    // header is still appended.
    chmod((location.Folder() + "tallydesk.ini").c_str(), 0444);
    dlg.SetDlgItemText(IDC_OPERATOR, "13");
    dlg.SendCommand(IDC_SAVE);
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string>{"Save parameter success !", "Cannot save Ini file!"}));
    // The batch header is written all the same, with the values just taken.
    EXPECT_NE(DayLog().find("Operator:13\r\n"), std::string::npos);
}

// Clicks through the real view, so the window's own click handling runs as it would for a user.
class ListClick : public CaptureTest {
  protected:
    // A real mouse click on the list, on the row with that NUMBER or, with
    // a blank number, below the last row.
    void ClickRow(const std::string& number) {
        auto* view = static_cast<QAbstractItemView*>(dlg.RecordList().Widget());
        QPoint at;
        if (number.empty()) {
            const QRect last =
                view->visualRect(view->model()->index(view->model()->rowCount() - 1, 0));
            at = QPoint(last.center().x(), last.bottom() + 20);
        } else {
            const int row = RowOf(number);
            // ASSERT in a void helper returns only from ClickRow; the test goes on with its next
            // checks.
            ASSERT_GE(row, 0) << number;
            at = view->visualRect(view->model()->index(row, 1)).center();
        }
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_F(ListClick, ARowSetsThePrintRangeAndTheRecordFields) {
    Open();
    dlg.Widget()->show();
    dlg.Session().settings().specialCount = 0;
    // Quantities 11 to 20 are numbered 1 to 10. Clicking number 3 therefore shows 13 as the card
    // count, and number 10 shows 20.
    Tick({11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    const struct {
        const char* number;
        unsigned start, end;
        const char* card;
    } cases[] = {{"3", 1, 3, "13"}, {"10", 5, 10, "20"}, {"6", 1, 6, "16"}};
    for (const auto& c : cases) {
        ClickRow(c.number);
        EXPECT_EQ(dlg.PrintStartBoxNum(), c.start) << c.number;
        EXPECT_EQ(dlg.PrintEndBoxNum(), c.end) << c.number;
        EXPECT_EQ(Text(IDC_PRINT_START_BOX_NUM), std::to_string(c.start)) << c.number;
        EXPECT_EQ(dlg.Session().settings().boxNum, c.number);
        EXPECT_EQ(Text(IDC_CARD_COUNT), c.card);
        EXPECT_EQ(dlg.LastRecordDate(), "10/08/2014");
        EXPECT_EQ(dlg.LastRecordTime(), "09:05:12");
        EXPECT_TRUE(Enabled(IDC_PRINT_ONE_PAGE));
        EXPECT_TRUE(Enabled(IDC_PRINT_SINGLE));
    }

    // Beside the rows: Print One Page off, Card Count cleared, Print Single
    // as it was.
    ClickRow("");
    EXPECT_FALSE(Enabled(IDC_PRINT_ONE_PAGE));
    EXPECT_TRUE(Enabled(IDC_PRINT_SINGLE));
    EXPECT_EQ(Text(IDC_CARD_COUNT), "");
    EXPECT_EQ(dlg.LastRecordDate(), "");
    EXPECT_EQ(dlg.LastRecordTime(), "");
    // None of the clicks raised a box.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ListClick, TheClickTakesTheTypedFieldsAndGoesOnAfterABadNumber) {
    Open();
    dlg.Widget()->show();
    Tick({4});
    dlg.SetDlgItemText(IDC_OPERATOR, "Op9");
    // "many" is not a positive integer. The click reports it once, keeps the operator text read
    // before the bad field, and sets the end box to the clicked number 1.
    dlg.SetDlgItemText(IDC_PRINT_END_BOX_NUM, "many");
    ClickRow("1");
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"请输入一个正整数。"});
    EXPECT_EQ(dlg.Session().settings().operatorText, "Op9");  // taken before the bad edit
    EXPECT_EQ(dlg.PrintEndBoxNum(), 1u);
    EXPECT_EQ(Text(IDC_PRINT_END_BOX_NUM), "1");
}

// The row the program selects, the newest one (value 3 at row 0), must be current and selected in
// the view and in the accessible table alike.
TEST_F(CaptureTest, TheRowsSelectedByTheProgramReachTheViewAndItsAccessibleTable) {
    Open();
    dlg.Widget()->show();
    Tick({1, 2, 3});
    QApplication::processEvents();
    auto* view = static_cast<QAbstractItemView*>(dlg.RecordList().Widget());
    EXPECT_EQ(view->currentIndex().row(), 0);
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0);
    EXPECT_EQ(view->model()->data(view->model()->index(0, 1)).toString(), "3");

    // What assistive technology reads: a table whose selected row is the
    // newest record.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->selectedRows(), QList<int>{0});
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "3");
}

// The device library's report, shown by the real message box: the window
// stays usable while it is open (the box has no owner and disables
// nothing), and the reporting call returns once it is dismissed.
TEST_F(CaptureTest, TheFailureReportLeavesTheWindowUsable) {
    Open();
    dlg.Widget()->show();
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_EQ(dlg.RecordList().GetItemCount(), 1);
    // With the seam set to nullptr the real message box is shown for the rest of this test.
    ScopedSeam<MessageBoxService> realBoxes(nullptr);

    bool boxSeen = false;
    // Starts true, so the test fails if the timer body never gets as far as checking for a modal
    // widget.
    bool windowBlocked = true;
    // tallylink_show_failure returns only after the box is dismissed, so this timer runs inside
    // the box's own event loop to inspect it, click the window and close it.
    QTimer::singleShot(50, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        if (!box) return;
        boxSeen = box->windowTitle() == "Application Error" && box->text() == "ReadFile() failed" &&
                  box->icon() == QMessageBox::Critical;
        windowBlocked = QApplication::activeModalWidget() != nullptr;
        // A real click on the window while the report is open.
        QTest::mouseClick(dlg.GetDlgItem(IDC_DEL_LIST_RECORDS)->Widget(), Qt::LeftButton);
        box->button(QMessageBox::Ok)->click();
    });
    tallylink_show_failure("ReadFile() failed", "Application Error");
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(windowBlocked);
    EXPECT_EQ(dlg.RecordList().GetItemCount(), 0);
}
