// One running program per settings file, and a refused connect that names
// who holds the machine's port. The first program is stood in for by its
// lock (an flock'd file conflicts between two opens in one process as
// between two processes); the second start is the program's own.
#include "app/window/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/window/port_holders.h"
#include "app/window/program_settings.h"
#include "app/window/resource.h"
#include "app/window/tallydesk_app.h"
#include "tests/app/tallysim_window_fixture.h"

namespace {

class OneInstance : public ::testing::Test {
  protected:
    ScriptedDialogs dialogs;
    TempProgramLocation location{"tallydesk"};
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
};

}  // namespace

TEST_F(OneInstance, ASecondStartSaysSoCallsTheFirstForwardAndLeavesTheSettings) {
    const std::string bytes = "[Card Counter]\r\nCount=16\r\nSum=1600\r\n";
    location.Write("tallydesk.ini", bytes);
    const std::string settingsFile = ProgramSettingsFile();
    ASSERT_EQ(settingsFile, location.Folder() + "tallydesk.ini");

    InstanceLock first(settingsFile);
    ASSERT_TRUE(first.Take());
    int calledForward = 0;
    first.OnCalled([&] { ++calledForward; });

    CMytallydeskApp second;
    EXPECT_EQ(second.InitInstance(), FALSE);
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"tallydesk is already running with this settings file (" +
                                       settingsFile + ")."});
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return calledForward == 1; }));
    EXPECT_EQ(location.Read("tallydesk.ini"), bytes);
    EXPECT_FALSE(std::filesystem::exists(location.Folder() + "Record")) << "no day log either";

    // Another settings file is another program's business.
    TempProgramLocation elsewhere{"tallydesk"};
    InstanceLock other(elsewhere.Folder() + "tallydesk.ini");
    EXPECT_TRUE(other.Take());
}

TEST_F(OneInstance, TheLockGoesWithTheProgramThatHeldIt) {
    const std::string settingsFile = location.Folder() + "tallydesk.ini";
    {
        InstanceLock first(settingsFile);
        ASSERT_TRUE(first.Take());
        InstanceLock second(settingsFile);
        EXPECT_FALSE(second.Take());
        // The file holds the holder's pid, for people looking.
        EXPECT_EQ(location.Read("tallydesk.ini.lock"), std::to_string(getpid()) + "\n");
    }
    InstanceLock next(settingsFile);
    EXPECT_TRUE(next.Take());
    // The same file named through a link to its folder is the same file.
    const std::string linked = location.Folder() + "linked";
    std::filesystem::create_directory_symlink(location.Folder(), linked);
    InstanceLock throughLink(linked + "/tallydesk.ini");
    EXPECT_FALSE(throughLink.Take());
}

// Something planted where the lock beside the settings file goes, that no
// program can lock: the guard goes on in the user's own runtime folder. A
// second start is refused with the usual message, the first one's pane
// says why, and nothing is written through what was planted.
TEST_F(OneInstance, APlantedLockFileDoesNotSwitchTheGuardOff) {
    // The user's own runtime folder, private as the system makes it.
    const std::string runtime = location.Folder() + "runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("XDG_RUNTIME_DIR"); }
    } unset;
    location.Write("tallydesk.ini", "[Card Counter]\r\nCount=3\r\n");
    const std::string settingsFile = ProgramSettingsFile();
    const std::string lockFile = settingsFile + ".lock";
    const std::string precious = location.Folder() + "precious.txt";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* why;
    };
    const Case cases[] = {
        {"dangling link",
         [&] { std::filesystem::create_symlink(location.Folder() + "gone", lockFile); },
         "it is a link"},
        {"link to a file", [&] { std::filesystem::create_symlink(precious, lockFile); },
         "it is a link"},
        {"fifo", [&] { ASSERT_EQ(mkfifo(lockFile.c_str(), 0600), 0); }, "not a plain file"},
        {"folder", [&] { std::filesystem::create_directory(lockFile); }, "not a plain file"},
        {"another user's file",
         [&] {
             location.Write("tallydesk.ini.lock", "");
             ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (geteuid() != 0 && std::string(c.name) == "another user's file") continue;
        location.Write("precious.txt", "keep");
        c.plant();
        InstanceLock first(settingsFile);
        ASSERT_TRUE(first.Take());
        EXPECT_NE(first.Note().find(c.why), std::string::npos) << first.Note();
        EXPECT_NE(first.Note().find(runtime + "/tallydesk/"), std::string::npos) << first.Note();

        dialogs.shown.clear();
        CMytallydeskApp second;
        EXPECT_EQ(second.InitInstance(), FALSE);
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{AlreadyRunningMessage(settingsFile)});
        EXPECT_EQ(location.Read("precious.txt"), std::string("keep"));
        std::filesystem::remove_all(lockFile);
    }

    // The first program's pane tells the operator.
    std::filesystem::create_symlink(location.Folder() + "gone", lockFile);
    InstanceLock first(settingsFile);
    ASSERT_TRUE(first.Take());
    {
        FixedClock clock{2014, 8, 10, 9, 5, 12};
        ScopedSeam<Clock> now{&clock};
        CMytallydeskDlg dlg;
        dlg.NoteAtStart(first.Note());
        dlg.Create();
        EXPECT_NE(dlg.Session().pane().find(first.Note()), std::string::npos)
            << dlg.Session().pane();
        dlg.DestroyWindow();
    }
}

// Another program holds the machine's port (a locking sleep standing in
// for a second copy or a terminal program): the refused connect names it in
// the pane, as it names a missing port; the box keeps its one sentence.
class HeldPort : public EndToEnd {};

TEST_F(HeldPort, AConnectRefusedByAnotherProgramNamesIt) {
    const std::string failed = "NRV7350K Card Counter Not Connected, Failed!";
    {
        CMytallydeskDlg dlg;
        Open(dlg);
        dlg.SendCommand(IDC_CONNECT_MACHINE);
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{failed});
        EXPECT_NE(dlg.Session().pane().find(" Not connected: no port matches the machine; is it "
                                            "plugged in and switched on?-"),
                  std::string::npos)
            << dlg.Session().pane();
        dlg.DestroyWindow();
        dialogs.shown.clear();
    }
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    const std::string node =
        std::filesystem::read_symlink(location.Folder() + "ports/NRV7350K Card Counter (COM7)")
            .string();
    // One process that has the port open and locked: the shell opens it,
    // flock(1) locks that open file, and the shell becomes sleep.
    tallytest::ChildProcess holder("/bin/sh",
                                   {"-c", "exec 3<\"$0\" && flock -n 3 && exec sleep 60", node});
    ASSERT_TRUE(holder.running());
    const std::string named = std::to_string(holder.pid()) + " (sleep)";

    // Once the shell has become sleep, the port is open and locked.
    ASSERT_TRUE(tallytest::QtWaitUntil([&] { return MachinePortHolders() == named; }))
        << MachinePortHolders();

    CMytallydeskDlg dlg;
    Open(dlg);
    const std::string before = dlg.Session().pane();
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{failed});
    // One line more, with the port and its holder.
    const std::string added = dlg.Session().pane().substr(before.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find("Not connected: COM7 (" + node +
                         "): busy: another program holds its "
                         "lock; held by " +
                         named),
              std::string::npos)
        << added;
    EXPECT_TRUE(dlg.GetDlgItem(IDC_CONNECT_MACHINE)->IsWindowEnabled());

    // Once it lets go, the connect goes through.
    holder.Stop(SIGTERM);
    dialogs.shown.clear();
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"NRV7350K Card Counter Connected, Success!"});
    dlg.DestroyWindow();
}
