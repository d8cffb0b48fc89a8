// The held-back spool's file: its bytes, its name, its folder, and what a
// damaged or foreign file does (moved aside and reported, never read).
#include "link/record_spool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "link/spool_file.h"
#include "tests/support/tally_test_support.h"

namespace {

using namespace std::chrono_literals;
using tallylink::DecodeSpool;
using tallylink::EncodeSpool;
using tallylink::RecordSpool;
using tallylink::SpoolContent;
using tallylink::SpoolFileName;
using tallytest::FailureCapture;
using tallytest::ScopedEnv;
using tallytest::TempFolder;

const char kMachine[] = "NRV7350K Card Counter (COM7)";

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

SpoolContent Content(std::vector<std::uint16_t> values, std::uint32_t handed, bool cleared) {
    SpoolContent content;
    content.values = std::move(values);
    content.handed = handed;
    content.cleared = cleared;
    return content;
}

TEST(SpoolFormat, RoundTripsEveryShape) {
    std::vector<std::uint16_t> many(65535);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint16_t>(i * 7919);
    for (const SpoolContent& content :
         {Content({}, 0, true), Content({0, 65535, 1}, 0, true), Content({5, 6, 7}, 3, false),
          Content(many, 20000, false)}) {
        SpoolContent back = Content({9}, 0, true);
        std::string why;
        ASSERT_TRUE(DecodeSpool(EncodeSpool(kMachine, content), kMachine, &back, &why)) << why;
        EXPECT_EQ(back, content);
    }
    EXPECT_LE(EncodeSpool(kMachine, Content(many, 0, true)).size(), tallylink::kMaxSpoolBytes);
}

// Each damage a crash, a full disk or a stray editor can do is refused, and
// what the caller passed in is left alone.
TEST(SpoolFormat, DamagedFilesAreRefused) {
    const std::string good = EncodeSpool(kMachine, Content({100, 200, 300}, 1, false));
    struct Damage {
        const char* name;
        std::function<std::string(std::string)> apply;
    };
    const std::vector<Damage> damages = {
        {"empty", [](std::string) { return std::string(); }},
        {"cut short", [](std::string b) { return b.substr(0, b.size() - 3); }},
        {"a byte too many", [](std::string b) { return b + '\0'; }},
        {"a value changed",
         [](std::string b) {
             b[b.size() - 6] ^= 0x01;
             return b;
         }},
        {"another magic",
         [](std::string b) {
             b[0] = 'X';
             return b;
         }},
        {"a later version",
         [](std::string b) {
             b[7] = 2;
             return b;
         }},
        {"zeros", [](std::string b) { return std::string(b.size(), '\0'); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        SpoolContent out = Content({1}, 0, true);
        std::string why;
        EXPECT_FALSE(DecodeSpool(damage.apply(good), kMachine, &out, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(out, Content({1}, 0, true));
    }
    // Whole and sound, but another machine's.
    SpoolContent out;
    std::string why;
    EXPECT_FALSE(DecodeSpool(good, "NRV7350K Card Counter (COM8)", &out, &why));
    EXPECT_EQ(why, "it belongs to another machine");
}

TEST(SpoolFormat, FileNamesAreSafeAndDistinct) {
    EXPECT_EQ(SpoolFileName(kMachine), std::string(kMachine) + ".spool");
    EXPECT_EQ(SpoolFileName("a/b"), "a%2Fb.spool");
    EXPECT_EQ(SpoolFileName(".."), "%2E..spool");
    EXPECT_EQ(SpoolFileName("50%\n"), "50%25%0A.spool");
    const std::string longA(300, 'A');
    const std::string longB = std::string(299, 'A') + "B";
    EXPECT_LE(SpoolFileName(longA).size() + 30, 255u);  // room for the temporary's suffix
    EXPECT_NE(SpoolFileName(longA), SpoolFileName(longB));
}

TEST(SpoolFolder, FollowsTheXdgRule) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(tallylink::SpoolFolderPath(), "/srv/state/tallylink");
    }
    ScopedEnv home("HOME", "/home/op");
    for (const char* ignored : {"relative/state", "", static_cast<const char*>(nullptr)}) {
        ScopedEnv state("XDG_STATE_HOME", ignored);
        EXPECT_EQ(tallylink::SpoolFolderPath(), "/home/op/.local/state/tallylink");
    }
    ScopedEnv noHome("HOME", nullptr);
    ScopedEnv noState("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(tallylink::SpoolFolderPath(), "");
}

class SpoolOnDisk : public ::testing::Test {
  protected:
    std::string Folder() const { return dir / "state/tallylink"; }
    std::string File() const { return Folder() + "/" + SpoolFileName(kMachine); }

    TempFolder dir;
    ScopedEnv stateEnv{"XDG_STATE_HOME", (dir / "state").c_str()};
    FailureCapture failures;
};

TEST_F(SpoolOnDisk, StoresReadsBackAndRemoves) {
    RecordSpool spool;
    EXPECT_EQ(spool.Open(kMachine), SpoolContent());
    // Nothing to keep costs nothing: not even the folder is made.
    EXPECT_TRUE(spool.Store(SpoolContent()));
    EXPECT_FALSE(tallytest::PathExists(Folder()));

    const SpoolContent held = Content({4, 5, 6}, 1, false);
    ASSERT_TRUE(spool.Store(held));
    struct stat st {};
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    spool.Close();      // the port given up
    RecordSpool later;  // a later process
    EXPECT_EQ(later.Open(kMachine), held);
    EXPECT_EQ(RecordSpool().Open("NRV7350K Card Counter (COM8)"), SpoolContent());
    EXPECT_TRUE(later.Store(SpoolContent()));
    EXPECT_FALSE(tallytest::PathExists(File()));
    EXPECT_TRUE(failures.Reports().empty());
}

// A file that is not a spool is moved aside, whole, and reported once; the
// machine starts from nothing. A link or a FIFO at the name is moved aside
// too, never followed or read.
TEST_F(SpoolOnDisk, BadFilesAreMovedAsideAndReported) {
    struct Bad {
        const char* name;
        std::function<void(const std::string& path)> plant;
    };
    const std::vector<Bad> bads = {
        {"cut short",
         [](const std::string& path) {
             const std::string bytes = EncodeSpool(kMachine, Content({1, 2, 3}, 0, true));
             tallytest::WriteBytes(path, bytes.substr(0, bytes.size() - 1));
         }},
        {"not a spool", [](const std::string& path) { tallytest::WriteBytes(path, "hello\n"); }},
        {"a link",
         [](const std::string& path) { ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name);
        tallytest::RemoveTree(dir / "state");
        RecordSpool maker;  // makes the folder
        maker.Open(kMachine);
        ASSERT_TRUE(maker.Store(Content({7}, 0, true)));
        maker.Close();
        ASSERT_EQ(unlink(File().c_str()), 0);
        bad.plant(File());
        const size_t before = failures.Reports().size();

        RecordSpool spool;
        EXPECT_EQ(spool.Open(kMachine), SpoolContent());
        ASSERT_TRUE(failures.WaitFor(before + 1, 5s));
        const std::string report = failures.Reports().back();
        EXPECT_NE(report.find("could not be read back"), std::string::npos) << report;
        EXPECT_NE(report.find("moved to"), std::string::npos) << report;
        EXPECT_FALSE(tallytest::PathExists(File()));
        spool.Close();
        // Moved, not deleted.
        const std::vector<std::string> left = Entries(Folder());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(SpoolFileName(kMachine) + ".bad-", 0), 0u) << left[0];
    }
}

// One machine's spool is used by one process at a time, the one that has
// its port: another one (stood in for by a second spool, as an flock'd
// file conflicts between two opens in one process as between processes)
// neither reads nor writes it until the first lets go.
TEST_F(SpoolOnDisk, OnlyTheHolderOfTheLockUsesTheSpool) {
    const SpoolContent held = Content({4, 5, 6}, 0, true);
    RecordSpool first;
    first.Open(kMachine);
    ASSERT_TRUE(first.Store(held));

    RecordSpool second;
    EXPECT_EQ(second.Open(kMachine), SpoolContent());
    EXPECT_FALSE(second.Store(Content({9}, 0, true)));
    ASSERT_TRUE(failures.WaitFor(2, 5s));
    EXPECT_NE(failures.Reports()[0].find("in the hands of another program"), std::string::npos)
        << failures.Reports()[0];

    first.Close();
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{SpoolFileName(kMachine)})
        << "no lock file is left behind";
    EXPECT_EQ(second.Open(kMachine), held);
    EXPECT_TRUE(second.Store(SpoolContent()));
}

// A machine without a serial number plugged in again often gets another
// device file: the spool follows it there (its lock kept while it was
// away), but never into a spool the new identity already has, nor from
// one let go of meanwhile.
TEST_F(SpoolOnDisk, TheSpoolFollowsAMachinePluggedBackUnderAnotherDevice) {
    const std::string name = kMachine;
    const tallylink::SpoolMachine acm0{name + " at /dev/ttyACM0", name, true};
    const tallylink::SpoolMachine acm1{name + " at /dev/ttyACM1", name, true};
    const tallylink::SpoolMachine acm2{name + " at /dev/ttyACM2", name, true};
    const SpoolContent held = Content({1, 2, 3}, 1, false);
    RecordSpool spool;
    spool.Open(acm0);
    ASSERT_TRUE(spool.Store(held));
    ASSERT_TRUE(spool.Follow(acm1));
    ASSERT_TRUE(spool.Store(held));  // under its new identity
    spool.Close();
    EXPECT_EQ(RecordSpool().Open(acm0), SpoolContent());
    RecordSpool later;
    EXPECT_EQ(later.Open(acm1), held);
    later.Close();

    RecordSpool other;
    other.Open(acm2);
    ASSERT_TRUE(other.Store(Content({9}, 0, true)));
    other.Close();
    EXPECT_FALSE(spool.Follow(acm2));
    const tallylink::SpoolMachine acm3{name + " at /dev/ttyACM3", name, true};
    EXPECT_FALSE(spool.Follow(acm3)) << "let go of: another process may have had it";
    EXPECT_EQ(spool.machine(), acm1.identity);
    EXPECT_TRUE(failures.Reports().empty());
}

// A file an earlier version named after the friendly name alone goes to
// the machine that now carries that name only when no other present
// machine carries it too; otherwise it stays, and that is reported.
TEST_F(SpoolOnDisk, AFileNamedByTheFriendlyNameGoesOnlyWhereItCanOnlyBelong) {
    const SpoolContent held = Content({11, 12, 13}, 1, false);
    const std::string identity = std::string(kMachine) + " at /dev/ttyACM0";
    struct Case {
        const char* name;
        bool onlyOneOfItsName;
    };
    for (const Case c : {Case{"one of its name", true}, Case{"two of its name", false}}) {
        SCOPED_TRACE(c.name);
        tallytest::RemoveTree(dir / "state");
        dir.MakeDir("state/tallylink");
        ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
        ASSERT_TRUE(tallytest::WriteBytes(File(), EncodeSpool(kMachine, held)));
        const size_t before = failures.Reports().size();

        RecordSpool spool;
        const SpoolContent got = spool.Open({identity, kMachine, c.onlyOneOfItsName});
        EXPECT_EQ(got, c.onlyOneOfItsName ? held : SpoolContent());
        EXPECT_EQ(tallytest::PathExists(File()), !c.onlyOneOfItsName);
        if (c.onlyOneOfItsName) {
            // Written on under the machine's own name from now on.
            SpoolContent next = held;
            next.cleared = true;
            ASSERT_TRUE(spool.Store(next));
            spool.Close();
            EXPECT_EQ(RecordSpool().Open({identity, kMachine, true}), next);
            EXPECT_EQ(failures.Reports().size(), before);
        } else {
            ASSERT_TRUE(failures.WaitFor(before + 1, 5s));
            EXPECT_NE(failures.Reports().back().find("more than one machine"), std::string::npos)
                << failures.Reports().back();
            spool.Close();
        }
    }
}

// A folder another user could write to, or a link in the folder's place,
// is not used: the spool says so and keeps nothing, and nothing is written
// where the link points.
TEST_F(SpoolOnDisk, UntrustedFoldersAreRefused) {
    const std::string elsewhere = dir.MakeDir("elsewhere");
    dir.MakeDir("state");
    ASSERT_EQ(symlink(elsewhere.c_str(), Folder().c_str()), 0);
    RecordSpool linked;
    EXPECT_EQ(linked.Open(kMachine), SpoolContent());
    EXPECT_FALSE(linked.Store(Content({1, 2}, 0, true)));
    ASSERT_TRUE(failures.WaitFor(2, 5s));
    EXPECT_NE(failures.Reports()[0].find("is a link"), std::string::npos) << failures.Reports()[0];
    EXPECT_FALSE(tallytest::PathExists(elsewhere + "/" + SpoolFileName(kMachine)));

    ASSERT_EQ(unlink(Folder().c_str()), 0);
    dir.MakeDir("state/tallylink");
    ASSERT_EQ(chmod(Folder().c_str(), 0770), 0);
    RecordSpool shared;
    shared.Open(kMachine);
    EXPECT_FALSE(shared.Store(Content({1, 2}, 0, true)));
    ASSERT_TRUE(failures.WaitFor(3, 5s));
    EXPECT_NE(failures.Reports().back().find("not trusted"), std::string::npos);
    EXPECT_FALSE(tallytest::PathExists(File()));

    // Another user's folder (made so only where this user may give folders
    // away, as root).
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
    if (chown(Folder().c_str(), 65534, 65534) == 0) {
        RecordSpool foreign;
        foreign.Open(kMachine);
        EXPECT_FALSE(foreign.Store(Content({3}, 0, true)));
        ASSERT_TRUE(failures.WaitFor(4, 5s));
        EXPECT_NE(failures.Reports().back().find("not trusted"), std::string::npos);
        EXPECT_FALSE(tallytest::PathExists(File()));
    }
}

}  // namespace
