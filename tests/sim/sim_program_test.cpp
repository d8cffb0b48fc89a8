// The tallysim program as a child process: start-up lines, its port entry,
// answers over the pty, typed records, the command log and a clean end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/tally_test_support.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tallytest::TempFolder;

// A running tallysim with pipes on its standard input and output.
class SimProcess : public tallytest::ChildProcess {
  public:
    // Runs the built tallysim binary with the given arguments and extra environment entries.
    explicit SimProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {})
        : ChildProcess(tallytest::TallysimPath(), args, env) {}
};

// Discards unread input first, so leftovers from an earlier reply are not counted. It then polls
// in 100 ms slices for up to 3 s until replyLength bytes have arrived. A replyLength of 0 returns
// right after the write, which suits commands with no answer. On timeout the reply can be shorter
// than asked for, and one read can also make it longer.
std::vector<uint8_t> Exchange(int fd, const std::vector<uint8_t>& command, size_t replyLength) {
    tcflush(fd, TCIFLUSH);
    [[maybe_unused]] ssize_t w = write(fd, command.data(), command.size());
    std::vector<uint8_t> reply;
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (reply.size() < replyLength && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
    }
    return reply;
}

// The descriptor is opened non-blocking because Exchange waits with poll. O_NOCTTY keeps the pty
// from becoming the test's controlling terminal. Raw mode stops the line discipline from altering
// bytes such as 0x0A. The result is -1 if open fails.
int OpenRaw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

TEST(TallysimProgram, RegistersAnswersLogsAndCleansUp) {
    TempFolder dir;
    // The nested folder does not exist beforehand, so the simulator must create the whole path.
    std::string ports = dir.path() + "/deep/ports";  // created by the simulator
    SimProcess sim({"--com", "9", "--port-dir", ports, "--records", "3", "--seed", "4"});
    std::string device = sim.WaitLine("device: ", 10s);
    ASSERT_FALSE(device.empty()) << sim.Output();
    // Drops the 8-character "device: " prefix and keeps the pty path.
    device = device.substr(8);
    EXPECT_EQ(sim.WaitLine("name: ", 5s), "name: NRV7350K Card Counter (COM9)");
    ASSERT_FALSE(sim.WaitLine("link: ", 5s).empty());

    const std::string link = ports + "/NRV7350K Card Counter (COM9)";
    char target[256] = {};
    // The port entry must be a symlink named after --com 9 that points at the announced device.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), device);

    sim.Write("42\nnot a number\n");
    // The typed number becomes a fourth record, after the three from --records 3, while the
    // non-number gets a line starting with "? ".
    ASSERT_FALSE(sim.WaitLine("RECORD 42 stored=4", 5s).empty()) << sim.Output();
    EXPECT_FALSE(sim.WaitLine("? ", 5s).empty());

    int fd = OpenRaw(link);
    ASSERT_GE(fd, 0);
    // The state reply is 15 bytes, with the low byte of the record count at offset 13.
    std::vector<uint8_t> state = Exchange(fd, {0xAA, 0xCA, 0xCA, 0x94}, 15);
    ASSERT_EQ(state.size(), 15u);
    EXPECT_EQ(state[13], 4);  // three preloaded records and the typed one
    EXPECT_FALSE(sim.WaitLine("STATE records=4", 5s).empty());
    // Four records give length 4 + 4 × 2 = 12, and the typed record comes last, at offsets 14–15,
    // as 0 and 42.
    std::vector<uint8_t> page = Exchange(fd, {0xAA, 0xC8, 0xC8, 0x90}, 4 + 12 + 1);
    ASSERT_EQ(page.size(), 17u);
    EXPECT_EQ(page[3], 12);
    EXPECT_EQ(page[14], 0);
    EXPECT_EQ(page[15], 42);
    // Clear has no answer, so only the log line shows that it was taken.
    Exchange(fd, {0xAA, 0xCB, 0xCB, 0x96}, 0);
    EXPECT_FALSE(sim.WaitLine("CLEAR records=4", 5s).empty()) << sim.Output();
    close(fd);

    // SIGTERM must end the program with status 0 and remove the port entry.
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0);  // the entry is gone
}

TEST(TallysimProgram, FollowsThePortDirectoryRuleAndTakesANameOverride) {
    TempFolder dir;
    std::string ports = dir.path() + "/env-ports";
    // Without --port-dir, the folder comes from TALLYLINK_PORT_DIR, and --name becomes the entry's
    // file name.
    SimProcess sim({"--name", "STM32 Virtual COM Port (COM4)"}, {"TALLYLINK_PORT_DIR=" + ports});
    ASSERT_EQ(sim.WaitLine("name: ", 10s), "name: STM32 Virtual COM Port (COM4)") << sim.Output();
    std::string link = ports + "/STM32 Virtual COM Port (COM4)";
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    // SIGINT must also end the program cleanly and remove the entry.
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

// A program killed while it has the port leaves it exclusive (only a clean
// disconnect lifts the library's TIOCEXCL); the simulator frees it, so the
// next program connects. The kernel lets root past an exclusive port, so
// under root the simulator and both programs run as nobody.
TEST(TallysimProgram, AProgramKilledHoldingThePortLeavesItFreeForTheNext) {
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    const std::string state = dir.MakeDir("state");
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        // The folder is opened to others, and the two subfolders are handed to uid/gid 65534, so
        // the processes run through setpriv can reach and write them.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(ports.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
        asUser = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // XDG_STATE_HOME and HOME point the started programs at the test's own state folder.
    const std::vector<std::string> env = {"TALLYLINK_PORT_DIR=" + ports, "XDG_STATE_HOME=" + state,
                                          "HOME=" + state};
    // Starts the program directly, or under setpriv with the user switch when asUser is set.
    auto start = [&](const std::string& program, const std::vector<std::string>& args) {
        if (asUser.empty()) return std::make_unique<tallytest::ChildProcess>(program, args, env);
        std::vector<std::string> all = asUser;
        all.push_back(program);
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<tallytest::ChildProcess>("/usr/bin/setpriv", all, env);
    };

    auto sim = start(tallytest::TallysimPath(), {});
    ASSERT_FALSE(sim->WaitLine("link: ", 10s).empty()) << sim->Output();
    sim->Write("5\n6\n7\n");
    ASSERT_FALSE(sim->WaitLine("RECORD 7 stored=3", 5s).empty()) << sim->Output();
    // Each caller gets the output file, "1" and an ending; the first two end by "kill" and the
    // last by "exit", and every one must still report "fetched ".
    for (const char* ending : {"kill", "kill", "exit"}) {
        auto caller = start(FETCH_CALLER_PATH, {state + "/fetched", "1", ending});
        caller->Wait();
        EXPECT_NE(caller->Output().find("fetched "), std::string::npos)
            << "after a killed program: " << caller->Output() << sim->Output();
    }
    // Across the three runs, the file must hold exactly the three typed records, one per line and
    // in order.
    EXPECT_EQ(tallytest::ReadBytes(state + "/fetched"), "5\n6\n7\n");
}

TEST(TallysimProgram, AutoRecordsArriveAndBadOptionsAreRefused) {
    TempFolder dir;
    // With --auto 20 the simulator adds records by itself, so the test only waits for the count to
    // grow.
    SimProcess sim({"--port-dir", dir.path(), "--auto", "20", "--seed", "7"});
    std::string device = sim.WaitLine("device: ", 10s);
    ASSERT_FALSE(device.empty());
    int fd = OpenRaw(dir.path() + "/NRV7350K Card Counter (COM7)");
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> state;
    // Asks for state every 50 ms until a full reply shows at least three records.
    tallytest::WaitUntil(
        [&] {
            state = Exchange(fd, {0xAA, 0xCA, 0xCA, 0x94}, 15);
            return state.size() == 15 && state[13] >= 3;
        },
        tallytest::kWaitLimit, 50ms);
    ASSERT_EQ(state.size(), 15u);
    EXPECT_GE(state[13], 3);
    close(fd);
    EXPECT_EQ(sim.Stop(SIGTERM), 0);

    // Each of these option sets must make the program exit with a non-zero status.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--com", "100"},
                                         {"--auto"},
                                         {"--frobnicate"},
                                         {"--port-dir", dir.path(), "--name", "a/b"}}) {
        SimProcess refused(bad);
        EXPECT_NE(refused.Wait(), 0) << bad[0];
    }
}

}  // namespace
