// The window at a busy station, driven by the keyboard while a capture runs:
// Enter, keypad Enter and Esc never end it, Enter takes a field and moves
// on as Tab does, a scanner's codes land one a field, typing survives the
// counts that come in meanwhile, Tab reaches every control in reading
// order, and ending asks first while a capture runs or rows are unexported.
#include <QLineEdit>
#include <QTest>
#include <map>
#include <vector>

#include "tests/app/capture_fixture.h"
#include "tests/support/qt_wait_until.h"

namespace {

// Every edit of the window.
const int kEdits[] = {IDC_RECORD_COUNT,      IDC_SUM_OF_CARD,
                      IDC_MESSAGE,           IDC_CUSTOMER_ID,
                      IDC_PRODUCT_BATCH,     IDC_BOX_NUM,
                      IDC_OPERATOR,          IDC_BOX_COUNT,
                      IDC_CARD_COUNT,        IDC_PRINT_START_BOX_NUM,
                      IDC_PRINT_END_BOX_NUM, IDC_TOTAL_RECORD_COUNT,
                      IDC_TOTAL_SUM};

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key kEnters[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
    {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
};

class OperatorKeysTest : public CaptureTest {
  protected:
    // Connected, capturing (a tick every 50 ms), the window active so that
    // focus changes are real.
    void StartCapturing() {
        device.connectResult = 1;
        dlg.SetCaptureInterval(50);
        Open();
        dlg.SendCommand(IDC_CONNECT_MACHINE);
        dlg.SendCommand(IDC_START_CAPTURE);
        dlg.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Widget()));
        ASSERT_TRUE(dlg.Session().capturing());
        dialogs.shown.clear();
    }

    QWidget* W(int id) { return dlg.GetDlgItem(id)->Widget(); }
    QWidget* Focus() { return dlg.Widget()->focusWidget(); }
    bool Running() { return !dlg.HasEnded() && dlg.Widget() && dlg.Widget()->isVisible(); }

    // Types as a keyboard or a scanner does: each key to whatever has the
    // focus at that moment.
    void Type(const std::string& text) {
        for (char c : text) QTest::keyClick(Focus(), c);
    }
    void Press(const Key& k) { QTest::keyClick(Focus(), k.key, k.modifiers); }

    // Where Tab goes from control id.
    QWidget* TabFrom(int id) {
        W(id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Focus(), Qt::Key_Tab);
        return Focus();
    }

    // Tab (or Shift+Tab) from the first control round the window: the
    // controls in the order visited, until the first comes back.
    std::vector<QWidget*> Round(Qt::KeyboardModifiers modifiers) {
        W(IDC_RECORD_COUNT)->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> visited{Focus()};
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(Focus(), Qt::Key_Tab, modifiers);
            if (Focus() == visited.front()) break;
            visited.push_back(Focus());
        }
        return visited;
    }
};

// Enter walks the job fields in the order an operator fills them, past the
// fields that show the machine's state, and from the last to SAVE.
const std::map<int, int> kEnterGoesTo = {
    {IDC_CUSTOMER_ID, IDC_PRODUCT_BATCH},
    {IDC_PRODUCT_BATCH, IDC_OPERATOR},
    {IDC_OPERATOR, IDC_BOX_COUNT},
    {IDC_BOX_COUNT, IDC_PRINT_START_BOX_NUM},
    {IDC_PRINT_START_BOX_NUM, IDC_PRINT_END_BOX_NUM},
    {IDC_PRINT_END_BOX_NUM, IDC_SAVE},
};

TEST_F(OperatorKeysTest, EnterInAFieldTakesItAndMovesOnEscDoesNothing) {
    StartCapturing();
    for (int id : kEdits) {
        // A job field: the next one; any other edit: where Tab goes.
        const auto job = kEnterGoesTo.find(id);
        QWidget* next = job != kEnterGoesTo.end() ? W(job->second) : TabFrom(id);
        ASSERT_NE(next, W(id)) << id;
        for (const Key& k : kEnters) {
            SCOPED_TRACE(std::to_string(id) + " " + k.name);
            dlg.SetDlgItemText(id, "");
            W(id)->setFocus(Qt::MouseFocusReason);
            Type("42");
            Press(k);
            EXPECT_TRUE(Running());
            EXPECT_EQ(Focus(), next);
            // Taken: a refresh shows what was typed.
            dlg.UpdateData(FALSE);
            EXPECT_EQ(Text(id), "42");
        }
        // Esc: nothing at all, the typing stays where it is.
        W(id)->setFocus(Qt::MouseFocusReason);
        Type("7");
        QTest::keyClick(Focus(), Qt::Key_Escape);
        EXPECT_TRUE(Running()) << id;
        EXPECT_EQ(Focus(), W(id)) << id;
        EXPECT_EQ(Text(id), "427") << id;
    }
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(OperatorKeysTest, EnterAndEscOnAButtonDoNothing) {
    StartCapturing();
    for (int id : {IDCANCEL, IDC_START_CAPTURE, IDC_DISCONNECT}) {
        for (const Key& k : kEnters) {
            W(id)->setFocus(Qt::TabFocusReason);
            Press(k);
            EXPECT_TRUE(Running()) << id << " " << k.name;
            EXPECT_EQ(Focus(), W(id)) << id << " " << k.name;
        }
        QTest::keyClick(Focus(), Qt::Key_Escape);
        EXPECT_TRUE(Running()) << id;
    }
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_TRUE(dialogs.shown.empty());
}

// A scanner types its code and Enter faster than any operator: each code
// lands in one field and the next goes to the next field.
TEST_F(OperatorKeysTest, ScannerCodesFillOneFieldEach) {
    StartCapturing();
    W(IDC_CUSTOMER_ID)->setFocus(Qt::MouseFocusReason);
    Type("4711002233\r");
    Type("B-17\r");
    QTest::keyClick(Focus(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Text(IDC_CUSTOMER_ID), "4711002233");
    EXPECT_EQ(Text(IDC_PRODUCT_BATCH), "B-17");
    EXPECT_EQ(dlg.Session().settings().customerId, "4711002233");
    EXPECT_EQ(dlg.Session().settings().productBatch, "B-17");
    EXPECT_EQ(Focus(), W(IDC_BOX_COUNT));
}

// The list by keyboard alone: Tab reaches it, the arrow keys move the row,
// Enter picks it for printing as a click would and hands the focus to
// Print Single; Esc does nothing.
TEST_F(OperatorKeysTest, ArrowKeysAndEnterPickARowForPrinting) {
    StartCapturing();
    for (unsigned quantity : {100u, 50u, 30u}) device.machine.AddRecord(quantity);
    ASSERT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() == 3; }));
    dlg.SendCommand(IDC_START_CAPTURE);  // stopped: the rows stay where they are
    EXPECT_EQ(TabFrom(IDC_TOTAL_SUM), W(IDC_RECORD_LIST));
    QTest::keyClick(Focus(), Qt::Key_Down);
    QTest::keyClick(Focus(), Qt::Key_Down);
    QTest::keyClick(Focus(), Qt::Key_Up);
    QTest::keyClick(Focus(), Qt::Key_Escape);
    EXPECT_TRUE(Running());
    QTest::keyClick(Focus(), Qt::Key_Return);
    // Row 1 is record 2 (50 cards): the label range ends at it.
    EXPECT_EQ(Text(IDC_BOX_NUM), "2");
    EXPECT_EQ(Text(IDC_CARD_COUNT), "50");
    EXPECT_EQ(dlg.PrintEndBoxNum(), 2u);
    EXPECT_TRUE(Enabled(IDC_PRINT_SINGLE));
    EXPECT_EQ(Focus(), W(IDC_PRINT_SINGLE));
    EXPECT_TRUE(dialogs.shown.empty());
}

// After each action the focus is on the next step of the work, never on a
// button that deletes, disconnects or ends something, so the next Space or
// Enter does no harm. Each button is pressed as the operator does, with the
// mouse, on a window of its own.
TEST_F(OperatorKeysTest, AfterEachActionTheFocusIsOnTheNextSafeStep) {
    struct Case {
        const char* name;
        int connect;                      // the connect's result; -1: not connected
        std::vector<std::string> fields;  // CustomerID, P_Batch, Operator, Box_Count typed
        std::vector<int> before;          // commands first
        int press;                        // 0: only opened
        int focus;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> allFields = {"4711", "B-17", "Ann", "500"};
    const Case cases[] = {
        {"window opens", -1, none, {}, 0, IDC_CUSTOMER_ID},
        {"connected", 1, none, {}, IDC_CONNECT_MACHINE, IDC_START_CAPTURE},
        {"connect refused", 0, none, {}, IDC_CONNECT_MACHINE, IDC_CONNECT_MACHINE},
        {"disconnected", 1, none, {IDC_CONNECT_MACHINE}, IDC_DISCONNECT, IDC_CONNECT_MACHINE},
        {"capture started, job blank",
         1,
         none,
         {IDC_CONNECT_MACHINE},
         IDC_START_CAPTURE,
         IDC_CUSTOMER_ID},
        {"capture started, operator blank",
         1,
         {"4711", "B-17"},
         {IDC_CONNECT_MACHINE},
         IDC_START_CAPTURE,
         IDC_OPERATOR},
        {"capture started, job filled",
         1,
         allFields,
         {IDC_CONNECT_MACHINE},
         IDC_START_CAPTURE,
         IDC_RECORD_LIST},
        {"capture stopped",
         1,
         allFields,
         {IDC_CONNECT_MACHINE, IDC_START_CAPTURE},
         IDC_START_CAPTURE,
         IDC_RECORD_LIST},
        {"batch ended",
         1,
         allFields,
         {IDC_CONNECT_MACHINE, IDC_START_CAPTURE},
         IDC_END_BATCH,
         IDC_CUSTOMER_ID},
        {"list deleted",
         1,
         allFields,
         {IDC_CONNECT_MACHINE},
         IDC_DEL_LIST_RECORDS,
         IDC_CUSTOMER_ID},
        {"message cleared", 1, none, {IDC_CONNECT_MACHINE}, IDC_CLEAR_MESSAGE, IDC_RECORD_LIST},
        {"records fetched", 1, none, {IDC_CONNECT_MACHINE}, IDC_GET_RECORD, IDC_RECORD_LIST},
        {"saved, connected", 1, allFields, {IDC_CONNECT_MACHINE}, IDC_SAVE, IDC_START_CAPTURE},
        {"saved, not connected", -1, allFields, {}, IDC_SAVE, IDC_CONNECT_MACHINE},
        {"saved while capturing",
         1,
         allFields,
         {IDC_CONNECT_MACHINE, IDC_START_CAPTURE},
         IDC_SAVE,
         IDC_RECORD_LIST},
    };
    const int harmful[] = {IDC_DEL_LIST_RECORDS, IDC_DEL_LOG_FILE,  IDC_DISCONNECT,
                           IDC_END_BATCH,        IDC_CLEAR_MESSAGE, IDCANCEL};
    const int jobFields[] = {IDC_CUSTOMER_ID, IDC_PRODUCT_BATCH, IDC_OPERATOR, IDC_BOX_COUNT};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMytallydeskDlg window;
        device.connectResult = c.connect < 0 ? 0 : c.connect;
        window.Create();
        window.Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.Widget()));
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            window.SetDlgItemText(jobFields[i], c.fields[i]);
        window.UpdateData(TRUE);
        for (int id : c.before) window.SendCommand(id);
        if (c.press != 0) {
            QWidget* button = window.GetDlgItem(c.press)->Widget();
            ASSERT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QWidget* focus = window.Widget()->focusWidget();
        EXPECT_EQ(focus, window.GetDlgItem(c.focus)->Widget())
            << (focus ? focus->objectName().toStdString() : "no focus");
        for (int id : harmful) EXPECT_NE(focus, window.GetDlgItem(id)->Widget()) << id;
        window.DestroyWindow();
    }
}

// Letters left in a box number field, by Tab or by a click elsewhere: the
// message once the focus has moved on, and the focus back in the field.
TEST_F(OperatorKeysTest, LeavingABoxNumberFieldWithLettersShowsTheMessage) {
    StartCapturing();
    for (int id : {IDC_PRINT_START_BOX_NUM, IDC_PRINT_END_BOX_NUM}) {
        for (bool click : {false, true}) {
            SCOPED_TRACE(std::to_string(id) + (click ? " click" : " Tab"));
            dialogs.shown.clear();
            W(id)->setFocus(Qt::MouseFocusReason);
            dlg.SetDlgItemText(id, "");
            Type("abc");
            if (click)
                QTest::mouseClick(W(IDC_OPERATOR), Qt::LeftButton);
            else
                QTest::keyClick(Focus(), Qt::Key_Tab);
            EXPECT_TRUE(tallytest::QtWaitUntil([&] { return !dialogs.shown.empty(); }));
            QTest::qWait(20);  // and only once
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"请输入一个正整数。"});
            EXPECT_EQ(Focus(), W(id));
            EXPECT_TRUE(Running());
            dlg.SetDlgItemText(id, "1");
        }
    }
    EXPECT_EQ(dlg.PrintStartBoxNum(), 1u);
    EXPECT_EQ(dlg.PrintEndBoxNum(), 1u);
}

// Counts arriving while the operator types: the focus stays in the field
// and the text being typed is neither blanked nor taken before the field is
// left; the count after that carries it.
TEST_F(OperatorKeysTest, TypingDuringCountsSurvivesAndKeepsTheFocus) {
    StartCapturing();
    W(IDC_OPERATOR)->setFocus(Qt::MouseFocusReason);
    Type("An");
    device.machine.AddRecord(120);
    ASSERT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() == 1; }));
    Type("n");
    device.machine.AddRecord(80);
    ASSERT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() == 2; }));
    EXPECT_EQ(Focus(), W(IDC_OPERATOR));
    EXPECT_EQ(Text(IDC_OPERATOR), "Ann");
    // The card count of the newest record is shown in the field beside it.
    EXPECT_EQ(Text(IDC_CARD_COUNT), "80");
    EXPECT_EQ(Column(3), (std::vector<std::string>{"", ""}));

    QTest::keyClick(Focus(), Qt::Key_Tab);
    QWidget* tabbedTo = Focus();
    EXPECT_EQ(dlg.Session().settings().operatorText, "Ann");
    device.machine.AddRecord(50);
    ASSERT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() == 3; }));
    EXPECT_EQ(Column(3)[0], "Ann");
    EXPECT_EQ(Focus(), tabbedTo);
}

// Tab and Shift+Tab go round every control that takes the focus, in
// reading order; the list lets the focus go.
TEST_F(OperatorKeysTest, TabAndShiftTabVisitEveryControlInReadingOrder) {
    Open();
    for (const DialogControl& c : dlg.Template().controls)
        if (CWnd* item = dlg.GetDlgItem(c.id)) item->EnableWindow(TRUE);
    dlg.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Widget()));

    const std::vector<QWidget*> forward = Round(Qt::NoModifier);
    std::vector<QWidget*> backward = Round(Qt::ShiftModifier);
    ASSERT_FALSE(backward.empty());
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(forward, backward);

    // Every shown control that takes the focus, once.
    std::vector<QWidget*> expected;
    for (const DialogControl& c : dlg.Template().controls) {
        CWnd* item = dlg.GetDlgItem(c.id);
        if (item && item->IsWindowVisible() && (item->Widget()->focusPolicy() & Qt::TabFocus))
            expected.push_back(item->Widget());
    }
    EXPECT_EQ(forward.size(), expected.size());
    for (QWidget* w : expected)
        EXPECT_EQ(std::count(forward.begin(), forward.end(), w), 1)
            << w->objectName().toStdString();

    // The order among the window's own controls (others may join in
    // between): the rows top to bottom, each left to right.
    const int reading[] = {IDC_RECORD_COUNT,
                           IDC_CUSTOMER_ID,
                           IDC_PRODUCT_BATCH,
                           IDC_OPERATOR,
                           IDC_SUM_OF_CARD,
                           IDC_BOX_COUNT,
                           IDC_BOX_NUM,
                           IDC_CARD_COUNT,
                           IDC_PRINT_START_BOX_NUM,
                           IDC_PRINT_END_BOX_NUM,
                           IDC_SAVE,
                           IDC_TOTAL_RECORD_COUNT,
                           IDC_SET_LOG_FILE_LOCATION,
                           IDC_SPECIAL_COUNT,
                           IDC_TOTAL_SUM,
                           IDC_RECORD_LIST,
                           IDC_CONNECT_MACHINE,
                           IDC_DISCONNECT,
                           IDC_GET_RECORD,
                           IDC_DEL_LIST_RECORDS,
                           IDC_DEL_LOG_FILE,
                           IDC_START_CAPTURE,
                           IDC_CLEAR_MESSAGE,
                           IDC_END_BATCH,
                           IDC_MESSAGE,
                           IDC_PRINT_SINGLE,
                           IDC_PRINT_ONE_PAGE,
                           IDC_EXPORT_EXCEL,
                           IDCANCEL};
    std::vector<std::string> seen, wanted;
    for (int id : reading) wanted.push_back(W(id)->objectName().toStdString());
    for (QWidget* w : forward)
        if (std::find(wanted.begin(), wanted.end(), w->objectName().toStdString()) != wanted.end())
            seen.push_back(w->objectName().toStdString());
    EXPECT_EQ(seen, wanted);
}

// EXIT asks first while a capture runs or rows are listed that no export
// of this run has written; No keeps the window (and the capture) going.
TEST_F(OperatorKeysTest, EndingAsksWhileCapturingOrWithUnexportedRows) {
    struct Case {
        const char* name;
        bool capture;
        int rows;
        bool exported;         // a CSV export of the rows before EXIT
        bool cleared;          // Del List Records before EXIT
        const char* question;  // nullptr: none
    };
    const Case cases[] = {
        {"idle, empty list", false, 0, false, false, nullptr},
        {"capturing", true, 0, false, false, "A capture is running. End the program anyway?"},
        {"two rows", false, 2, false, false,
         "2 records in the list have not been exported. End the program anyway?"},
        {"capturing, one row", true, 1, false, false,
         "A capture is running and 1 record in the list has not been exported. End the "
         "program anyway?"},
        {"rows exported", false, 2, true, false, nullptr},
        {"rows cleared", false, 2, false, true, nullptr},
    };
    for (const Case& c : cases) {
        for (int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? " Yes" : " No"));
            location.Write("tallydesk.ini", "[Card Counter]\r\nExportType=csv\r\n");
            std::filesystem::remove(location.Folder() + "rows.csv");
            dialogs.shown.clear();
            CMytallydeskDlg window;
            device.connectResult = 1;
            window.Create();
            window.SendCommand(IDC_CONNECT_MACHINE);
            for (int i = 0; i < c.rows; ++i) {
                device.batches.push_back({10 + i});
                window.Session().Tick();
            }
            if (c.exported) {
                dialogs.savePaths = {location.Folder() + "rows.csv"};
                window.SendCommand(IDC_EXPORT_EXCEL);
            }
            if (c.cleared) window.SendCommand(IDC_DEL_LIST_RECORDS);
            if (c.capture) window.SendCommand(IDC_START_CAPTURE);
            dialogs.shown.clear();
            dialogs.answers = {answer};
            window.SendCommand(IDCANCEL);
            if (!c.question) {
                EXPECT_TRUE(dialogs.shown.empty());
                EXPECT_TRUE(window.HasEnded());
                dialogs.answers.clear();
            } else {
                ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{c.question});
                EXPECT_EQ(dialogs.shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
                EXPECT_EQ(window.HasEnded(), answer == IDYES);
                EXPECT_EQ(window.Session().capturing(), c.capture);
            }
            window.DestroyWindow();
        }
    }
}

}  // namespace

namespace {

// Unexported rows and day log lines that wait: the operator is asked about
// the rows first, then about the lines; No to either keeps the window.
TEST_F(CaptureTest, TheExitQuestionComesBeforeTheDayLogQuestion) {
    Open();
    Tick({120});
    std::filesystem::remove(dlg.Session().dayLogPath());
    dlg.Session().WriteValueLine("100");
    dialogs.answers = {IDYES, IDNO, IDNO, IDYES, IDYES};
    dlg.SendCommand(IDCANCEL);
    dlg.SendCommand(IDCANCEL);
    EXPECT_FALSE(dlg.HasEnded());
    dlg.SendCommand(IDCANCEL);
    EXPECT_TRUE(dlg.HasEnded());
    const std::vector<std::string> texts = dialogs.Texts();
    ASSERT_EQ(texts.size(), 5u);
    const std::string rows = "1 record in the list has not been exported. End the program anyway?";
    EXPECT_EQ(texts[0], rows);
    EXPECT_NE(texts[1].find("lines of the day log could not be written"), std::string::npos);
    EXPECT_EQ(texts[2], rows);
    EXPECT_EQ(texts[3], rows);
    EXPECT_EQ(texts[1], texts[4]);
}

}  // namespace
