// tallyprobe against fixture port directories and sysfs trees: what it
// lists, which port it says the library takes, whether that port opens,
// and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "history/history_store.h"
#include "history/station_history.h"
#include "tests/support/sysfs_tree.h"
#include "tests/support/tally_test_support.h"
#include "tools/port_check.h"

namespace {

using tallytest::PtyPair;
using tallytest::SysfsTree;
using tallytest::TempFolder;

struct ProbeRun {
    int status = -1;
    std::string output;
};

// Runs the probe with the two roots, as this user or (prefix) another.
ProbeRun RunProbe(const std::string& program, const std::string& portDir,
                  const std::string& sysfsRoot, const std::string& prefix = "",
                  const std::string& argument = "") {
    const std::string command = "TALLYLINK_PORT_DIR='" + portDir + "' TALLYLINK_SYSFS_ROOT='" +
                                sysfsRoot + "' " + prefix + "'" + program + "' " + argument +
                                " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Where a port directory entry points.
enum class Target {
    Pty,     // a pseudo-terminal nobody holds
    Locked,  // a pseudo-terminal this test holds open and locked, as tallydesk would
    Null,    // /dev/null: a character device that opens
};

struct ProbeCase {
    const char* title;
    std::vector<std::pair<std::string, Target>> entries;
    bool machineInSysfs;  // ttyACM97 (0483:5740) and an on-board UART ttyS40
    int status;
    // Pieces of the output, in the order they must appear; "$PID" stands
    // for this test's process id.
    std::vector<std::string> expected;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.title; }

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, ListsPortsAndTellsWhetherTheMachinesPortOpens) {
    const ProbeCase& c = GetParam();
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    SysfsTree tree(dir);
    if (c.machineInSysfs) {
        tree.AddAcm("ttyACM97", "1-1", "0483", "5740", "STM32 Virtual ComPort", "");
        tree.AddUart("ttyS40", "pnp0/00:04", 4);
    }
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<int> held;
    for (const auto& [name, target] : c.entries) {
        std::string device = "/dev/null";
        if (target != Target::Null) {
            ptys.push_back(std::make_unique<PtyPair>());
            ASSERT_TRUE(ptys.back()->ok());
            device = ptys.back()->slavePath();
        }
        if (target == Target::Locked) {
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            held.push_back(fd);
        }
        dir.Symlink("ports/" + name, device);
    }

    // A state folder of the test's own: no spool of the user's comes in.
    const tallytest::ScopedEnv state("XDG_STATE_HOME", (dir.path() + "/state").c_str());
    const ProbeRun run = RunProbe(TALLYPROBE_PATH, ports, tree.root());
    for (int fd : held) close(fd);

    EXPECT_EQ(run.status, c.status) << run.output;
    std::size_t at = 0;
    for (std::string piece : c.expected) {
        const std::size_t pid = piece.find("$PID");
        if (pid != std::string::npos) piece.replace(pid, 4, std::to_string(getpid()));
        const std::size_t found = run.output.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n"
                                            << run.output;
        at = found + piece.size();
    }
}

const std::string kMachine = "NRV7350K Card Counter (COM7)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTable,
    ::testing::Values(
        ProbeCase{"nothing_present",
                  {},
                  false,
                  1,
                  {"No serial ports present.", "Result: no port matches the machine"}},
        ProbeCase{"simulator_in_port_directory",
                  {{kMachine, Target::Pty}},
                  false,
                  0,
                  {kMachine + "\n  source:  port directory\n  device:  /dev/pts/",
                   "  USB id:  -\n  match:   \"7350K\"\n"
                   "  taken:   yes, the library opens this port\n  opens:   yes\n"
                   "  machine: " +
                       kMachine + " at /dev/pts/",
                   "  spool:   none\n", "Result: the machine's port is COM7 (/dev/pts/"}},
        ProbeCase{"machine_in_sysfs_without_its_device_node",
                  {},
                  true,
                  2,
                  {"STMicroelectronics Virtual COM Port (COM1)\n  source:  sysfs ttyACM97\n"
                   "  device:  /dev/ttyACM97\n  USB id:  0483:5740\n"
                   "  match:   \"STMicroelectronics Virtual COM\"\n"
                   "  taken:   yes, the library opens this port\n"
                   "  opens:   no, cannot be reached: No such file or directory\n",
                   "Communications Port (COM2)\n  source:  sysfs ttyS40\n"
                   "  device:  /dev/ttyS40\n  USB id:  -\n  match:   none\n  taken:   no\n",
                   "Result: the machine's port is COM1 (/dev/ttyACM97), but it cannot be opened."}},
        ProbeCase{"earlier_match_string_wins_across_sources",
                  {{"STM32 Virtual COM Port (COM4)", Target::Null}, {kMachine, Target::Pty}},
                  true,
                  0,
                  {kMachine + "\n", "  taken:   yes", "STM32 Virtual COM Port (COM4)\n",
                   "  match:   \"STM32 Virtual COM\"\n  taken:   no\n  opens:   yes",
                   "STMicroelectronics Virtual COM Port (COM1)\n", "  taken:   no\n",
                   "Result: the machine's port is COM7"}},
        ProbeCase{"port_held_by_another_program",
                  {{kMachine, Target::Locked}},
                  false,
                  2,
                  {"  opens:   no, busy: another program holds its lock; held by $PID (",
                   ", but it cannot be opened."}},
        ProbeCase{"matching_name_without_usable_port_number",
                  {{"NRV7350K Card Counter (COM0)", Target::Pty}},
                  false,
                  1,
                  {"  match:   \"7350K\" (passed over: no usable COMn in the name)\n"
                   "  taken:   no\n  opens:   yes\n",
                   "Result: no port matches the machine"}}),
    [](const ::testing::TestParamInfo<ProbeCase>& row) { return row.param.title; });

// Runs the probe as a user other than this test's when the test runs as
// root (for whom every open succeeds): nobody, on a copy of the program in
// a folder nobody can reach, with the port directory nobody's own so the
// library trusts it.
struct ProbeAsUser {
    std::string program = TALLYPROBE_PATH;
    std::string prefix;
    bool asNobody = false;

    ProbeAsUser(const TempFolder& dir, const std::string& ports) {
        if (geteuid() != 0) return;
        asNobody = true;
        program = dir.path() + "/tallyprobe";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        const std::string copy = "cp '" + std::string(TALLYPROBE_PATH) + "' '" + program + "'";
        if (chmod(dir.path().c_str(), 0755) != 0 || chown(ports.c_str(), 65534, 65534) != 0 ||
            system(copy.c_str()) != 0) {
            ADD_FAILURE() << "cannot prepare the probe for nobody in " << dir.path();
        }
    }
    ProbeRun Run(const std::string& ports, const std::string& sysfsRoot) const {
        return RunProbe(program, ports, sysfsRoot, prefix);
    }
};

// A port this user may not open: the reason names the mode, the owning
// group and whether the user is in it.
// A port directory the library does not trust is named with the reason,
// and its entries are not listed.
// Support reads a station's identity from its history file, which stays as
// it was (no place noted: a copy read here is still known as one later).
TEST(TallyProbe, ShowsTheStationIdentityOfAHistoryFile) {
    TempFolder dir;
    const std::string file = dir.path() + "/history.sqlite";
    std::string id;
    {
        history::HistoryStore store(file);
        id = store.Identity().id;
        ASSERT_FALSE(id.empty());
    }
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const struct {
        std::string file;
        int status;
        std::string says;
    } cases[] = {
        {file, 0, "Station: " + history::StationName() + "\nIdentity: " + id + "\n"},
        {dir.path() + "/none.sqlite", 2, "holds no station identity"},
    };
    for (const auto& c : cases) {
        const ProbeRun run =
            RunProbe(TALLYPROBE_PATH, dir.path(), dir.path(), "", "--station '" + c.file + "'");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST(TallyProbe, SaysWhyAPortDirectoryIsIgnored) {
    TempFolder dir;
    const std::string parent = dir.MakeDir("shared");
    const std::string ports = dir.MakeDir("shared/ports");
    dir.Symlink("shared/ports/NRV7350K Card Counter (COM7)", "/dev/null");
    ASSERT_EQ(chmod(parent.c_str(), 0775), 0);
    const ProbeRun run = RunProbe(TALLYPROBE_PATH, ports, dir.MakeDir("sys"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Port directory: " + ports + "\n  ignored: the folder above it, " +
                              parent + ", may be written by others\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("NRV7350K Card Counter (COM7)\n"), std::string::npos) << run.output;
}

TEST(TallyProbe, NamesTheGroupWhenPermissionIsDenied) {
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    dir.Symlink("ports/" + kMachine, pty.slavePath());
    const ProbeAsUser user(dir, ports);
    // root's terminal is crw--w---- root:tty to nobody; our own we close.
    ASSERT_EQ(chmod(pty.slavePath().c_str(), user.asNobody ? 0620 : 0), 0);

    const ProbeRun run = user.Run(ports, dir.path() + "/no-sysfs");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("  opens:   no, permission denied: c"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("; you are not in group "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(tallyprobe::kUdevRule), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("; else add the user to group tty"), std::string::npos) << run.output;
}

// A terminal another program opened exclusively (TIOCEXCL, as the library
// does) refuses every other open with EBUSY.
TEST(TallyProbe, SaysWhenAnotherProgramOpenedThePortExclusively) {
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    dir.Symlink("ports/" + kMachine, pty.slavePath());
    const ProbeAsUser user(dir, ports);
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0666), 0);
    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);

    const ProbeRun run = user.Run(ports, dir.path() + "/no-sysfs");
    close(fd);
    EXPECT_EQ(run.status, 2) << run.output;
    // nobody cannot look into root's descriptors; this user can.
    const std::string why = "  opens:   no, busy: another program opened it exclusively; ";
    const std::string who = user.asNobody ? "/proc shows this user no process holding it"
                                          : "held by " + std::to_string(getpid()) + " (";
    EXPECT_NE(run.output.find(why + who), std::string::npos) << run.output;
}

// The advice for a refused open names the udev rule always, and a group to
// join only when that group opens serial ports and nothing else.
TEST(OpenCheck, AdvisesJoiningOnlyASerialPortGroup) {
    const struct {
        const char* group;
        gid_t gid;
        bool join;
    } cases[] = {
        {"dialout", 20, true}, {"uucp", 14, true},  {"root", 0, false},    {"tty", 5, false},
        {"disk", 6, false},    {"sudo", 27, false}, {"dialout", 0, false},  // a group called so but
                                                                            // with root's id
    };
    for (const auto& c : cases) {
        const std::string advice = tallyprobe::PermissionAdvice(c.group, c.gid);
        EXPECT_NE(advice.find(tallyprobe::kUdevRule), std::string::npos) << advice;
        const std::string join = std::string("; else add the user to group ") + c.group;
        EXPECT_EQ(advice.find(join) != std::string::npos, c.join) << advice;
        EXPECT_EQ(advice.find("do not add the user to group") != std::string::npos, !c.join)
            << advice;
    }
}

TEST(TallyProbe, HelpAndUnknownArguments) {
    const ProbeRun help = RunProbe(TALLYPROBE_PATH, "/none", "/none", "", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: tallyprobe\n", 0), 0u) << help.output;
    EXPECT_EQ(RunProbe(TALLYPROBE_PATH, "/none", "/none", "", "--bogus").status, 64);
}

// The open check on device paths that are not serial ports.
TEST(OpenCheck, RefusesWhatIsNotACharacterDevice) {
    TempFolder dir;
    const std::string file = dir.WriteFile("file", "");
    const std::string folder = dir.MakeDir("folder");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {file, "not a character device: it is a regular file"},
        {folder, "not a character device: it is a folder"},
        {fifo, "not a character device: it is a FIFO"},
        {dir.path() + "/gone", "cannot be reached: No such file or directory"},
    };
    for (const auto& [path, note] : cases) {
        const tallyprobe::OpenCheck check = tallyprobe::CheckOpens(path);
        EXPECT_FALSE(check.opens) << path;
        EXPECT_EQ(check.note, note) << path;
    }
    EXPECT_TRUE(tallyprobe::CheckOpens("/dev/null").opens);
}

}  // namespace
