// The port directory is trusted only when nobody but the user (or root) can
// change it or any folder above it, and it is read through the descriptor
// it was checked on, so a folder swapped in meanwhile is never listened to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/port_folder.h"
#include "link/port_sources.h"
#include "link/tallylink.h"
#include "tests/support/tally_test_support.h"

namespace {

using tallylink::ListPortDirectory;
using tallylink::PortDirectoryDistrust;
using tallytest::ScopedEnv;
using tallytest::TempFolder;

// A uid nobody on a test machine logs in as.
constexpr uid_t kOtherUser = 65534;
constexpr const char* kPortName = "NRV7350K Card Counter (COM7)";

bool GiveAway(const std::string& path, uid_t owner) {
    return chown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

struct FolderCase {
    const char* title;
    mode_t parentMode;
    bool parentOwnedByOther;
    mode_t portsMode;
    bool trusted;
    const char* reason;  // part of the message when not trusted
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class PortFolderChain : public ::testing::TestWithParam<FolderCase> {};

// <temp>/parent/ports with one port entry; the modes and owners vary.
TEST_P(PortFolderChain, EveryFolderUpToTheRootIsChecked) {
    const FolderCase& c = GetParam();
    TempFolder dir;
    const std::string parent = dir.MakeDir("parent");
    const std::string ports = dir.MakeDir("parent/ports");
    dir.Symlink(std::string("parent/ports/") + kPortName, "/dev/null");
    ASSERT_EQ(chmod(ports.c_str(), c.portsMode), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.parentMode), 0);
    if (c.parentOwnedByOther && !GiveAway(parent, kOtherUser)) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const std::string why = PortDirectoryDistrust(ports);
    EXPECT_EQ(why.empty(), c.trusted) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(ListPortDirectory(ports).size(), c.trusted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PortFolderChain,
    ::testing::Values(FolderCase{"private_chain", 0700, false, 0700, true, ""},
                      FolderCase{"parent_readable_by_all", 0755, false, 0700, true, ""},
                      FolderCase{"parent_of_another_user", 0700, true, 0700, false,
                                 "/parent, belongs to uid 65534"},
                      FolderCase{"parent_group_writable", 0770, false, 0700, false,
                                 "/parent, may be written by others"},
                      FolderCase{"parent_writable_by_all", 0777, false, 0700, false,
                                 "/parent, may be written by others"},
                      // As /tmp: others may add to it but not rename what is ours.
                      FolderCase{"parent_sticky_and_root_owned", 01777, false, 0700, geteuid() == 0,
                                 ""},
                      FolderCase{"parent_sticky_of_another_user", 01777, true, 0700, false,
                                 "belongs to uid 65534"},
                      // The port directory itself: nobody else may even add an entry.
                      FolderCase{"ports_sticky_and_writable_by_all", 0700, false, 01777, false,
                                 "it may be written by others"}),
    [](const ::testing::TestParamInfo<FolderCase>& row) { return row.param.title; });

TEST(PortFolder, ALinkInThePortDirectorysPlaceIsNotFollowed) {
    TempFolder dir;
    const std::string real = dir.MakeDir("real");
    ASSERT_EQ(chmod(real.c_str(), 0700), 0);
    dir.Symlink(std::string("real/") + kPortName, "/dev/null");
    const std::string ports = dir.Symlink("ports", real);
    EXPECT_EQ(PortDirectoryDistrust(ports), "it is a symbolic link");
    EXPECT_TRUE(ListPortDirectory(ports).empty());
    EXPECT_TRUE(ListPortDirectory(ports + "/").empty());
    EXPECT_EQ(ListPortDirectory(real).size(), 1u);
}

// A relative link target is taken relative to the port directory and
// handed on as a full path, so opening it later does not go by the port
// directory's path again.
TEST(PortFolder, RelativeTargetsBecomeFullPaths) {
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    ASSERT_EQ(chmod(ports.c_str(), 0700), 0);
    dir.Symlink(std::string("ports/") + kPortName, "../../../../../../../../../../dev/null");
    const std::vector<tallylink::PortEntry> entries = ListPortDirectory(ports);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].devicePath, "/dev/null");
}

// The /tmp fallback, /tmp/tallylink-<uid>/ports, is used only when
// /tmp/tallylink-<uid> is the user's own and private, and is made so when
// missing. Run in a child process under a uid of its own, so the folder is
// nobody else's on this machine.
TEST(PortFolder, TheTmpFallbackNeedsAPrivateFolderOfTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a user of its own";
    const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
    const std::string own = "/tmp/tallylink-" + std::to_string(user);
    tallytest::RemoveTree(own);

    struct Case {
        const char* title;
        bool premade;
        uid_t owner;
        mode_t mode;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"missing: made private", false, user, 0, true},
        {"the user's and private", true, user, 0700, true},
        {"the user's but open to look into", true, user, 0755, false},
        {"made by another user", true, kOtherUser, 0700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.premade) {
            ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
            ASSERT_EQ(chmod(own.c_str(), c.mode), 0);
            ASSERT_TRUE(GiveAway(own, c.owner));
        }
        const pid_t child = fork();
        if (child == 0) {
            // Only plain system calls and the code under test from here on.
            if (setgid(user) != 0 || setuid(user) != 0) _exit(3);
            unsetenv("TALLYLINK_PORT_DIR");
            unsetenv("XDG_RUNTIME_DIR");
            const std::string ports = tallylink::DefaultPortDirectory();
            if (ports != own + "/ports") _exit(4);
            std::string why;
            // The first look makes the user's folder when it is missing.
            tallylink::OpenTrustedPortDirectory(ports, &why);
            if (mkdir(ports.c_str(), 0700) != 0 && errno != EEXIST && errno != EACCES) _exit(5);
            const bool trusted = tallylink::OpenTrustedPortDirectory(ports, &why).Valid();
            struct stat st;
            const bool privateNow =
                stat(own.c_str(), &st) == 0 && st.st_uid == user && (st.st_mode & 07777) == 0700;
            if (trusted && !privateNow) _exit(6);
            _exit(trusted ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.trusted ? 0 : 1);
        tallytest::RemoveTree(own);
    }
}

// One thread keeps swapping the user's port directory with a folder others
// may write to, which holds a fake machine under the same friendly name,
// while connects run: a connect finds the machine or nothing, and never
// reaches the fake.
TEST(PortFolder, ASwappedInFolderNeverReachesAConnect) {
    TempFolder dir;
    const std::string ports = dir.MakeDir("ports");
    const std::string other = dir.MakeDir("other");
    ASSERT_EQ(chmod(ports.c_str(), 0700), 0);
    ASSERT_EQ(chmod(other.c_str(), 0700), 0);
    const std::string sysfs = dir.MakeDir("sys");
    ScopedEnv portEnv("TALLYLINK_PORT_DIR", ports.c_str());
    ScopedEnv sysfsEnv("TALLYLINK_SYSFS_ROOT", sysfs.c_str());

    tallysim::Machine machine;
    machine.AddRecord(5);
    tallysim::PtyOptions realOptions;
    realOptions.portDir = ports;
    tallysim::PtyMachine real(machine, realOptions);
    std::string error;
    ASSERT_TRUE(real.Start(&error)) << error;

    tallysim::Machine fakeMachine;
    fakeMachine.AddRecord(6);
    fakeMachine.AddRecord(7);
    tallysim::PtyOptions fakeOptions;
    fakeOptions.portDir = other;
    tallysim::PtyMachine fake(fakeMachine, fakeOptions);
    ASSERT_TRUE(fake.Start(&error)) << error;
    // Registered while the folder was private; now anyone may change it.
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);

    tallylink::SetPortBackendForTesting(nullptr, nullptr);
    std::atomic<bool> swapping{true};
    std::atomic<unsigned> swaps{0};
    std::thread swapper([&] {
        while (swapping.load()) {
            if (renameat2(AT_FDCWD, ports.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1);
        }
    });
    unsigned connected = 0;
    // A listing that checks one folder and reads the other reached the
    // fake about once in 400 connects here; the swapped-in folder refuses
    // most of them at once, so many are cheap.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (ConnectDov_Oz_Er() == 1) {
            ++connected;
            int sum = 0, records = 0;
            if (GetDov_Oz_Er_State(&sum, &records) == 1) {
                EXPECT_EQ(records, 1);
            }
        }
        DisConnectDov_Oz_Er();
    }
    swapping.store(false);
    swapper.join();
    // Put the folders back the way round they were made, for the clean-up.
    struct stat st;
    if (stat(ports.c_str(), &st) == 0 && (st.st_mode & 0777) == 0777) {
        renameat2(AT_FDCWD, ports.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }

    EXPECT_GT(swaps.load(), 0u);
    EXPECT_GT(connected, 0u);
    EXPECT_EQ(fakeMachine.GetCounters().states, 0u) << "a connect reached the fake machine";
    real.Stop();
    fake.Stop();
}

}  // namespace
