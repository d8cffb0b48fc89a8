// The program against the real device library and the simulator program
// on a pseudo-terminal: counts made on the machine become rows and day log
// lines, a silent machine loses nothing, and a machine pulled out mid-fetch
// shows the library's report while the window stays usable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/settings/settings_file.h"
#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/testing/scripted.h"
#include "tests/app/tallysim_window_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_device.h"
#include "tests/support/qt_wait_until.h"
#include "tests/support/temp_program_location.h"

TEST_F(EndToEnd, CountsBecomeRowsAndDayLogLines) {
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    ASSERT_EQ(dialogs.Texts(),
              std::vector<std::string>{"NRV7350K Card Counter Connected, Success!"});
    dlg.SendCommand(IDC_START_CAPTURE);

    sim.Count(120);
    sim.Count(75);
    EXPECT_TRUE(WaitForRows(dlg, 2)) << sim.Log();
    // The next count once the machine has taken the clear that follows the
    // fetch: the clear forgets every stored record, so a count made while it
    // is on its way would be forgotten with them.
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=2"));
    sim.Count(33);
    EXPECT_TRUE(WaitForRows(dlg, 3)) << sim.Log();
    EXPECT_TRUE(WaitForPolls(3));  // a few more ticks: nothing comes twice
    EXPECT_EQ(Quantities(dlg), (std::vector<std::string>{"120", "75", "33"})) << sim.Log();
    EXPECT_EQ(dlg.Session().book().sum(), 228);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_SUM), "228");

    dlg.SendCommand(IDC_START_CAPTURE);  // STOP_CAPTURE
    dlg.DestroyWindow();

    const std::string log = DayLog();
    for (const char* line : {"  09:05:12 :120\r\n", "  09:05:12 :75\r\n", "  09:05:12 :33\r\n"})
        EXPECT_EQ(Occurrences(log, line), 2u) << line;
    EXPECT_EQ(Occurrences(log, "BATCH -------- \r\n"), 1u);
    EXPECT_NE(log.find("----SUM IS :228 \r\n-------------BATCH  END------------- \r\n"),
              std::string::npos);
    EXPECT_FALSE(Shown("Application Error"));
}

// An operator at the counting station while the simulator counts: typing
// in Operator survives the counts, a scanner's code and Enter fill a field
// and move on, Esc and keypad Enter end nothing, and the count after the
// field was left carries the name. EXIT asks while the capture runs.
TEST_F(EndToEnd, TypingAndScannerKeysDuringACaptureNeverEndIt) {
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.Widget()));
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    const auto focus = [&] { return dlg.Widget()->focusWidget(); };
    const auto type = [&](const std::string& text) {
        for (char c : text) QTest::keyClick(focus(), c);
    };

    QWidget* operatorEdit = dlg.GetDlgItem(IDC_OPERATOR)->Widget();
    operatorEdit->setFocus(Qt::MouseFocusReason);
    type("An");
    sim.Count(120);
    EXPECT_TRUE(WaitForRows(dlg, 1)) << sim.Log();
    type("n");
    QTest::keyClick(focus(), Qt::Key_Escape);
    EXPECT_EQ(focus(), operatorEdit);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_OPERATOR), "Ann");
    QTest::keyClick(focus(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_NE(focus(), operatorEdit);

    dlg.GetDlgItem(IDC_CUSTOMER_ID)->Widget()->setFocus(Qt::MouseFocusReason);
    type("4711002233\r");
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=1"));
    sim.Count(75);
    EXPECT_TRUE(WaitForRows(dlg, 2)) << sim.Log();
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 3), "Ann");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_CUSTOMER_ID), "4711002233");
    EXPECT_EQ(focus(), dlg.GetDlgItem(IDC_PRODUCT_BATCH)->Widget());
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_FALSE(dlg.HasEnded());

    dialogs.shown.clear();
    dialogs.answers = {IDNO};
    QTest::mouseClick(dlg.GetDlgItem(IDCANCEL)->Widget(), Qt::LeftButton);
    EXPECT_FALSE(dlg.HasEnded());
    dialogs.answers = {IDYES};
    QTest::mouseClick(dlg.GetDlgItem(IDCANCEL)->Widget(), Qt::LeftButton);
    EXPECT_TRUE(dlg.HasEnded());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text,
              "A capture is running and 2 records in the list have not been exported. End the "
              "program anyway?");
    dlg.DestroyWindow();
}

// A machine that stops answering for a while (the simulator stopped with
// SIGSTOP) while a count waits in it: the ticks' fetches fail without a
// word, each leaving its state command behind on the line, and the capture
// stays on. However the silence ends, the count comes in once.
struct SilentCase {
    const char* name;
    // The operator stops the capture before the machine answers again and
    // starts it once the machine answered every command left behind; the
    // library skips those late replies. Otherwise the capture runs on while
    // they come in: a state reply that comes in after the page command must
    // not be taken as the page (the frame does not say what it answers), so
    // that fetch fails, no clear goes out, and the next tick takes the count
    // in.
    bool stopWhileSilent;
};

class SilentMachine : public EndToEnd, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentMachine, PollsFailQuietlyAndTheWaitingCountComesInOnce) {
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    sim.Count(120);
    EXPECT_TRUE(WaitForRows(dlg, 1)) << sim.Log();
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=1"));
    sim.Count(33);
    EXPECT_TRUE(sim.WaitForLine("RECORD 33"));

    sim.Signal(SIGSTOP);
    // Silent for two whole polls at least.
    EXPECT_TRUE(WaitForPolls(3));
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_EQ(dialogs.shown.size(), 1u);  // only the connect message
    if (GetParam().stopWhileSilent) {
        dlg.SendCommand(IDC_START_CAPTURE);
        sim.Signal(SIGCONT);
        // Every fetch began with a state command: the machine has answered
        // them all once it logged as many.
        EXPECT_TRUE(tallytest::QtWaitUntil([&] {
            return Occurrences(sim.Log(), "STATE records=") >=
                   static_cast<size_t>(device.recordCalls);
        })) << sim.Log();
        dlg.SendCommand(IDC_START_CAPTURE);
    } else {
        sim.Signal(SIGCONT);
    }
    EXPECT_TRUE(WaitForRows(dlg, 2)) << sim.Log();
    EXPECT_TRUE(WaitForPolls(3));  // a few more ticks: nothing comes twice
    EXPECT_EQ(Quantities(dlg), (std::vector<std::string>{"120", "33"})) << sim.Log();
    dlg.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentMachine,
                         ::testing::Values(SilentCase{"CaptureStoppedUntilItAnswersAgain", true},
                                           SilentCase{"CaptureRunningWhenItAnswersAgain", false}),
                         [](const ::testing::TestParamInfo<SilentCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(EndToEnd, AMachinePulledOutShowsTheReportAndTheWindowStaysUsable) {
    // Closes its port after the first page reply: mid-fetch.
    Tallysim sim(location.Folder(), {"--vanish-after", "1"});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    ASSERT_EQ(dialogs.Texts()[0], "NRV7350K Card Counter Connected, Success!");

    // The report stays open a while, the window's messages flowing as in a
    // modal box, so capture ticks keep polling the machine that is gone;
    // then the operator disconnects. The device library's thread waits for
    // the box all that time, and neither the polls nor the disconnect may
    // wait for it for ever.
    bool disconnectedWhileShown = false;
    int pollsWhileShown = 0;
    dialogs.whileShown = [&](const ScriptedDialogs::ShownBox& box) {
        if (box.caption != "Application Error") return;
        const int before = device.recordCalls;
        tallytest::QtWaitUntil([&] { return device.recordCalls - before >= 2; },
                               std::chrono::seconds(5));
        pollsWhileShown = device.recordCalls - before;
        dlg.SendCommand(IDC_DISCONNECT);
        disconnectedWhileShown = true;
    };
    sim.Count(8);
    sim.Count(9);
    dlg.SendCommand(IDC_START_CAPTURE);
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return Shown("Application Error"); })) << sim.Log();
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return disconnectedWhileShown; }));
    dialogs.whileShown = nullptr;
    EXPECT_GE(pollsWhileShown, 1);

    // Disconnected and still answering the operator.
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CONNECT_MACHINE)->IsWindowEnabled());
    EXPECT_FALSE(dlg.HasTimer(1));
    dlg.SendCommand(IDC_TEST_ADD);
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 1).substr(0, 3), "100");
    for (const auto& box : dialogs.shown)
        if (box.caption == "Application Error") {
            EXPECT_FALSE(box.text.empty());
        }
    dlg.DestroyWindow();
}

// A bumped cable mid-capture: the machine's port goes away right after a
// page reply and comes back under a new device node. The capture notices,
// says so in the pane, connects again by itself and takes in the counts made
// meanwhile, each once, numbered on from the list; the operator only
// dismissed the library's report.
TEST_F(EndToEnd, ACaptureSurvivesTheMachineUnpluggedAndPluggedBack) {
    Tallysim sim(location.Folder(), {"--vanish-after", "2", "--return-after", "4000"});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    const std::string entry = location.Folder() + "ports/NRV7350K Card Counter (COM7)";
    const std::string nodeBefore = std::filesystem::read_symlink(entry).string();

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    sim.Count(10);
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=1"));
    sim.Count(20);  // its page is the last before the cable goes
    EXPECT_TRUE(WaitForRows(dlg, 2)) << sim.Log();
    EXPECT_TRUE(tallytest::QtWaitUntil(
        [&] { return dlg.Session().pane().find("Machine lost") != std::string::npos; }));
    EXPECT_TRUE(Shown("Application Error"));

    // Another device takes the node the machine had, so it comes back
    // under a new one, as ttyACM0 may come back as ttyACM1.
    const int squatter = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(squatter, 0);
    sim.Count(30);  // counted while the machine is away from the PC
    sim.Count(40);
    EXPECT_TRUE(tallytest::QtWaitUntil([&] {
        return dlg.Session().pane().find("Machine back") != std::string::npos;
    })) << sim.Log();
    EXPECT_TRUE(WaitForRows(dlg, 4)) << sim.Log();
    EXPECT_TRUE(WaitForPolls(3));  // a few more ticks: nothing comes twice
    EXPECT_EQ(Quantities(dlg), (std::vector<std::string>{"10", "20", "30", "40"})) << sim.Log();
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 0), "4");
    EXPECT_EQ(dlg.Session().book().sum(), 100);
    EXPECT_NE(std::filesystem::read_symlink(entry).string(), nodeBefore);
    // The capture and the buttons stayed as they were.
    EXPECT_TRUE(dlg.Session().capturing());
    EXPECT_EQ(dlg.GetDlgItemText(IDC_START_CAPTURE), "STOP_CAPTURE");
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CONNECT_MACHINE)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(IDC_DISCONNECT)->IsWindowEnabled());
    const size_t lost =
        dlg.Session().pane().find("Machine lost, waiting for it to come back--------");
    EXPECT_NE(lost, std::string::npos);
    EXPECT_EQ(dlg.Session().pane().find("Machine lost", lost + 1), std::string::npos)
        << dlg.Session().pane();

    dlg.SendCommand(IDC_START_CAPTURE);  // STOP_CAPTURE
    dlg.DestroyWindow();
    close(squatter);
    // Only value lines for the recovered records: no new kinds of line.
    const std::string log = DayLog();
    for (const char* line : {"  09:05:12 :30\r\n", "  09:05:12 :40\r\n"})
        EXPECT_EQ(Occurrences(log, line), 2u) << line;
    EXPECT_EQ(log.find("Machine"), std::string::npos);
}

// A machine that never comes back: the ticks keep trying quietly, each
// call returning at once, so the window stays responsive; the attempts
// follow the clock (one every 2 s), not the ticks, and stopping the capture
// ends them. The monotonic clock stands still and is moved by hand, the
// ticks come every 5 ms: 50 ms are ten ticks.
TEST_F(EndToEnd, AMachineThatNeverComesBackKeepsTheWindowResponsive) {
    Tallysim sim(location.Folder(), {"--vanish-after", "1"});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SetCaptureInterval(5);
    clock.Freeze();
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    sim.Count(5);
    EXPECT_TRUE(tallytest::QtWaitUntil(
        [&] { return dlg.Session().pane().find("Machine lost") != std::string::npos; }));
    device.longestCall = std::chrono::milliseconds(0);
    // The first attempt comes at the tick after the loss (the operator's
    // connect was the first call); then none while the clock stands, however
    // many ticks run.
    const int connectsAfterLoss = 2;
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return device.connects >= connectsAfterLoss; }));
    QTest::qWait(50);
    EXPECT_EQ(device.connects, connectsAfterLoss);
    clock.Advance(std::chrono::seconds(2));
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return device.connects == connectsAfterLoss + 1; }));
    QTest::qWait(50);
    EXPECT_EQ(device.connects, connectsAfterLoss + 1);  // every 2 s, not every tick
    EXPECT_LT(device.longestCall.count(), 200);

    dlg.SendCommand(IDC_START_CAPTURE);  // STOP_CAPTURE ends the attempts
    const int connectsAtStop = device.connects;
    // A whole reconnect period passing without an attempt is the point.
    clock.Advance(std::chrono::milliseconds(2500));
    QTest::qWait(50);
    EXPECT_EQ(device.connects, connectsAtStop);
    dlg.DestroyWindow();
}

namespace {

// The program folder a parent test hands to a window it runs in a process
// of its own.
class GivenLocation : public ProgramLocation {
  public:
    explicit GivenLocation(std::string folder) : folder_(std::move(folder)) {}
    std::string Folder() override { return folder_; }
    std::string BaseName() override { return "tallydesk"; }

  private:
    std::string folder_;
};

const char kKilledWindowFolder[] = "TALLY_KILLED_WINDOW_FOLDER";

}  // namespace

// The window of NumbersGoOnAfterTheProgramIsKilledMidCapture, in a process
// of its own: it connects, starts a capture and captures until it is
// killed. Run only by that test (it is disabled for every other run).
TEST(EndToEndChild, DISABLED_CapturesUntilKilled) {
    const char* folder = getenv(kKilledWindowFolder);
    if (folder == nullptr) GTEST_SKIP() << "run by NumbersGoOnAfterTheProgramIsKilledMidCapture";
    ScriptedDialogs dialogs;
    GivenLocation location(folder);
    FixedClock clock{2014, 8, 10, 9, 5, 12};
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
    ScopedSeam<Clock> now{&clock};
    CMytallydeskDlg dlg;
    dlg.SetCaptureInterval(200);
    dlg.Create();
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    std::printf("capturing\n");
    std::fflush(stdout);
    QEventLoop().exec();  // until killed
}

// The program killed (SIGKILL) in the middle of a capture, after its
// fetches: started again, it numbers on from the last record it took in,
// so no box number is handed out twice.
TEST_F(EndToEnd, NumbersGoOnAfterTheProgramIsKilledMidCapture) {
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    {
        tallytest::ChildProcess window(
            ProgramFilePath(),
            {"--gtest_filter=EndToEndChild.DISABLED_CapturesUntilKilled",
             "--gtest_also_run_disabled_tests"},
            {std::string(kKilledWindowFolder) + "=" + location.Folder()});
        ASSERT_TRUE(window.WaitForText("capturing")) << window.Output();
        for (int quantity : {120, 75, 33}) sim.Count(quantity);
        EXPECT_TRUE(tallytest::QtWaitUntil([&] {
            return location.Read("tallydesk.ini").value_or("").find("Count=3\r\nSum=228\r\n") !=
                   std::string::npos;
        })) << location.Read("tallydesk.ini").value_or("<none>");
        EXPECT_EQ(window.Stop(SIGKILL), 128 + SIGKILL);
    }
    const std::string killedLog = DayLog();
    for (const char* line : {"  09:05:12 :120\r\n", "  09:05:12 :75\r\n", "  09:05:12 :33\r\n"})
        EXPECT_EQ(Occurrences(killedLog, line), 2u) << line;

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    sim.Count(50);
    ASSERT_TRUE(WaitForRows(dlg, 1)) << sim.Log();
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 0), "4");
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 1), "50");
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 2), "278");
    dlg.DestroyWindow();
    EXPECT_EQ(DayLog().substr(0, killedLog.size()), killedLog);
    EXPECT_EQ(Occurrences(DayLog(), "  09:05:12 :50\r\n"), 2u);
}

// A full machine fetched at the wire's own speed (some 12 s): the window's
// loop keeps running all along, says how far the fetch has come, and keeps
// the buttons that would start another device call disabled until the
// records are in, all in one block and in order.
TEST_F(EndToEnd, AFullMachineIsFetchedWhileTheWindowAnswers) {
    constexpr int kStored = 65535;
    const std::unique_ptr<Tallysim> paced = PacedMachine(kStored);
    ASSERT_TRUE(paced);
    Tallysim& sim = *paced;
    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);

    // The operator is typing in Operator while the fetch runs.
    CWnd* typing = dlg.GetDlgItem(IDC_OPERATOR);
    dlg.Widget()->activateWindow();
    typing->SetFocus();
    ASSERT_TRUE(
        tallytest::QtWaitUntil([&] { return QApplication::focusWidget() == typing->Widget(); }));
    bool focusKept = true;

    // Probes of the window's loop while the fetch runs inside the click.
    int probes = 0;
    std::vector<std::string> statuses;
    bool buttonsOffDuringFetch = true;
    bool rowsBeforeTheEnd = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++probes;
        if (dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS).empty()) return;
        // Before the first page: "Waiting for the machine...".
        if (dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS).rfind("Receiving", 0) == 0 &&
            (statuses.empty() || statuses.back() != dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS)))
            statuses.push_back(dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS));
        for (int id : {IDC_GET_RECORD, IDC_GET_RECORD_STATE, IDC_DISCONNECT, IDC_START_CAPTURE})
            buttonsOffDuringFetch &= !dlg.GetDlgItem(id)->IsWindowEnabled();
        rowsBeforeTheEnd |= dlg.RecordList().GetItemCount() > 0;
        focusKept &= QApplication::focusWidget() == typing->Widget();
    });
    probe.start(20);
    dlg.SendCommand(IDC_GET_RECORD);  // "Extend the Record Count ?": Yes
    probe.stop();

    EXPECT_GT(probes, 100) << "the window's loop ran during the fetch";
    // "Receiving records: 12 345 of 65 535", counting up as pages arrive.
    ASSERT_GT(statuses.size(), 3u);
    long last = -1;
    for (const std::string& status : statuses) {
        const std::string prefix = "Receiving records: ";
        const std::string suffix = " of 65 535";
        ASSERT_EQ(status.rfind(prefix, 0), 0u) << status;
        ASSERT_GT(status.size(), prefix.size() + suffix.size()) << status;
        ASSERT_EQ(status.substr(status.size() - suffix.size()), suffix) << status;
        std::string digits =
            status.substr(prefix.size(), status.size() - prefix.size() - suffix.size());
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        const long received = std::stol(digits);
        EXPECT_GT(received, last) << status;
        EXPECT_LE(received, kStored) << status;
        last = received;
    }
    EXPECT_TRUE(buttonsOffDuringFetch);
    EXPECT_FALSE(rowsBeforeTheEnd) << "the records come in one block";
    EXPECT_TRUE(focusKept) << "the progress took the focus from the field being typed in";

    // All read and cleared, numbered in order (the SPECIAL_COUNT rule joins
    // doubled pairs of the random quantities into one row).
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=65535"));
    const int rows = dlg.RecordList().GetItemCount();
    EXPECT_GT(rows, kStored * 9 / 10);
    EXPECT_EQ(dlg.RecordList().GetItemText(0, 0), std::to_string(rows));
    EXPECT_EQ(dlg.RecordList().GetItemText(rows - 1, 0), "1");
    EXPECT_TRUE(dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS).empty());
    for (int id : {IDC_GET_RECORD, IDC_GET_RECORD_STATE, IDC_DISCONNECT, IDC_START_CAPTURE})
        EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_FALSE(dlg.GetDlgItem(IDC_CONNECT_MACHINE)->IsWindowEnabled());
    dlg.DestroyWindow();
}

// EXIT and the window's close button pressed while a fetch runs: the window
// ends once the fetch's values are in the list, the day log and the
// settings file, not before and not without them.
TEST_F(EndToEnd, EndingTheWindowDuringAFetchWaitsForItsRecords) {
    for (const int command : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(command);
        constexpr int kStored = 8000;
        const std::unique_ptr<Tallysim> paced = PacedMachine(kStored);
        ASSERT_TRUE(paced);
        Tallysim& sim = *paced;
        CMytallydeskDlg dlg;
        Open(dlg);
        dlg.SendCommand(IDC_CONNECT_MACHINE);
        dlg.SendCommand(IDC_START_CAPTURE);

        bool asked = false;
        bool visibleAfterAsking = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS).rfind("Receiving records: ", 0) != 0)
                return;
            if (!asked) {
                asked = true;
                dlg.SendCommand(command);
            } else {
                visibleAfterAsking |= dlg.IsWindowVisible() != FALSE;
            }
        });
        probe.start(20);
        EXPECT_TRUE(tallytest::QtWaitUntil([&] { return asked && !dlg.IsWindowVisible(); },
                                           std::chrono::seconds(30)));
        probe.stop();
        EXPECT_TRUE(visibleAfterAsking) << "the window stayed while the fetch ran";
        // Every stored record was read and cleared, and became a row (the
        // SPECIAL_COUNT rule joins doubled pairs of the random quantities).
        EXPECT_TRUE(sim.WaitForLine("CLEAR records=" + std::to_string(kStored)));
        const int rows = dlg.RecordList().GetItemCount();
        EXPECT_GT(rows, kStored * 9 / 10);
        dlg.DestroyWindow();

        RecordCounters counters;
        StoredSettings stored;
        ASSERT_TRUE(
            ReadSettingsFile(SettingsLocation{location.Folder(), "tallydesk"}, stored, counters));
        EXPECT_EQ(counters.number, rows);
        // A value line and a record line for each row.
        EXPECT_EQ(Occurrences(DayLog(), "  09:05:12 :"), 2u * static_cast<size_t>(rows));
        std::filesystem::remove(location.Folder() + "tallydesk.ini");
        std::filesystem::remove(location.Folder() + "Record/2014-08-10.log");
    }
}

namespace {

// The library's failure boxes as real boxes nobody answers (the window can
// close them as it closes the program's own); every other box answers at
// once through the test's scripted dialogs.
class FailureBoxesLeftOpen : public MessageBoxService {
  public:
    explicit FailureBoxesLeftOpen(ScriptedDialogs& others) : others_(others) {}
    int Show(QWidget* owner, const std::string& text, const std::string& caption,
             UINT type) override {
        if (caption != "Application Error") return others_.Show(owner, text, caption, type);
        ++shown;
        ++open;
        mostOpen = std::max(mostOpen, open);
        QMessageBox box;
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(QString::fromStdString(text));
        // An operator who never comes: a box still open after this long
        // was left open by the window.
        QTimer::singleShot(kLeftOpenMs, &box, [&] {
            leftOpen = true;
            box.done(QMessageBox::Ok);
        });
        if (whenOpen) whenOpen();
        box.exec();
        --open;
        return IDOK;
    }
    static constexpr int kLeftOpenMs = 15000;
    std::function<void()> whenOpen;
    int shown = 0;
    int open = 0;
    int mostOpen = 0;
    bool leftOpen = false;

  private:
    ScriptedDialogs& others_;
};

}  // namespace

// The machine unplugged mid-capture and plugged back while the library's
// report of it stays open: the box closes by itself once the capture has
// the machine again, the pane says it is back, and no second box came on
// top of the first meanwhile.
TEST_F(EndToEnd, TheFailureBoxOfAnUnpluggedMachineClosesWhenItIsBack) {
    Tallysim sim(location.Folder(), {"--vanish-after", "2", "--return-after", "3000"});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    FailureBoxesLeftOpen failureBoxes(dialogs);
    ScopedSeam<MessageBoxService> realBoxes(&failureBoxes);

    CMytallydeskDlg dlg;
    Open(dlg);
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    sim.Count(10);
    EXPECT_TRUE(sim.WaitForLine("CLEAR records=1"));
    // Counted while the machine is away, the box open; the box's own loop
    // runs the capture from then on, until the box closes.
    bool backWhenClosed = false;
    failureBoxes.whenOpen = [&] {
        failureBoxes.whenOpen = nullptr;
        sim.Count(30);
    };
    sim.Count(20);  // its page is the last before the cable goes
    EXPECT_TRUE(tallytest::QtWaitUntil(
        [&] {
            backWhenClosed = dlg.Session().pane().find("Machine back") != std::string::npos;
            return failureBoxes.shown > 0 && failureBoxes.open == 0;
        },
        std::chrono::seconds(30)))
        << sim.Log();
    EXPECT_FALSE(failureBoxes.leftOpen) << "the box stayed open after the machine came back";
    EXPECT_TRUE(backWhenClosed) << dlg.Session().pane();
    EXPECT_EQ(failureBoxes.mostOpen, 1);
    EXPECT_TRUE(WaitForRows(dlg, 3)) << sim.Log();
    EXPECT_EQ(Quantities(dlg), (std::vector<std::string>{"10", "20", "30"}));
    dlg.SendCommand(IDC_START_CAPTURE);  // STOP_CAPTURE
    dlg.DestroyWindow();
}
