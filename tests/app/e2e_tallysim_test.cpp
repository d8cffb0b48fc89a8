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
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/settings/settings_file.h"
#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/testing/scripted.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_device.h"
#include "tests/support/qt_wait_until.h"
#include "tests/support/tallysim_child.h"
#include "tests/support/temp_program_location.h"

namespace {

class EndToEnd : public ::testing::Test {
  protected:
    std::string DayLog() const {
        return location.Read("Record/2014-08-10.log").value_or("<no day log>");
    }
    std::vector<std::string> Quantities(CMytallydeskDlg& dlg) const {
        std::vector<std::string> q;
        for (int row = dlg.RecordList().GetItemCount() - 1; row >= 0; --row)
            q.push_back(dlg.RecordList().GetItemText(row, 1));
        return q;
    }
    // Waits until the list holds at least n rows.
    static bool WaitForRows(CMytallydeskDlg& dlg, int n) {
        return tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() >= n; });
    }
    // Waits until n more polls have begun: with the first n - 1 of them done.
    bool WaitForPolls(int n) {
        const int target = device.recordCalls + n;
        return tallytest::QtWaitUntil([&] { return device.recordCalls >= target; });
    }
    // A window whose capture ticks come every 200 ms instead of 800: the
    // machine's replies take a few milliseconds, its silence is measured in
    // polls of a whole reply timeout (1 s) each.
    void Open(CMytallydeskDlg& dlg) {
        dlg.SetCaptureInterval(kTickMs);
        dlg.Create();
    }
    static constexpr UINT kTickMs = 200;

    bool Shown(const std::string& caption) const {
        for (const auto& box : dialogs.shown)
            if (box.caption == caption) return true;
        return false;
    }

    ScriptedDialogs dialogs;
    TempProgramLocation location{"tallydesk"};
    // No host serial hardware in the way.
    SimulatorPorts ports{location.Folder()};
    FixedClock clock{2014, 8, 10, 9, 5, 12};
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
    ScopedSeam<Clock> now{&clock};
    // The real calls (taken before the seam is installed), counted and timed.
    tallytest::FakeDevice device{Device()};
    ScopedSeam<DeviceCalls> machine{&device};
};

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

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
