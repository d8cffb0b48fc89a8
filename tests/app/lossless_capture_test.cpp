// Nothing counted is lost or numbered twice by the window: records the
// library holds back past one buffer come in with the same fetch (or at
// EXIT), day log lines the disk does not take wait and reach the file whole
// and in order, and the counters are on the disk after every fetch.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "tests/app/capture_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The stand-in machine, whose record call fails once: the call with the
// given number (1 for the first).
class FailingOnce : public FakeDevice {
  public:
    int failingCall = 0;
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override {
        if (recordCalls + 1 == failingCall) {
            ++recordCalls;
            return 0;
        }
        return FakeDevice::GetDov_Oz_Er_Record(count, values);
    }
};

class HeldBackTest : public CaptureTest {
  protected:
    FailingOnce failing;
    ScopedSeam<DeviceCalls> failingMachine{&failing};

    void Store(unsigned count) {
        for (unsigned i = 0; i < count; ++i) failing.machine.AddRecord(i % 60000 + 1);
    }
    // Quantities of the list, oldest first, as numbers.
    std::vector<int> Taken() {
        std::vector<int> q;
        for (int row = dlg.RecordList().GetItemCount() - 1; row >= 0; --row)
            q.push_back(std::stoi(dlg.RecordList().GetItemText(row, 1)));
        return q;
    }
    static std::vector<int> Expected(unsigned count) {
        std::vector<int> q;
        for (unsigned i = 0; i < count; ++i) q.push_back(static_cast<int>(i % 60000 + 1));
        return q;
    }
};

}  // namespace

// 30000 stored: the library hands out 20000 and holds 10000 back; the same
// tick calls again and takes them in, in order, with one fetch line, one
// day log write and the counters saved.
TEST_F(HeldBackTest, ThirtyThousandStoredComeInWithOneFetch) {
    Open();
    dlg.Session().settings().specialCount = 0;
    Store(30000);
    dlg.Session().Tick();
    EXPECT_EQ(failing.recordCalls, 2);
    EXPECT_EQ(Taken(), Expected(30000));
    EXPECT_EQ(dlg.RecordCount(), 30000u);
    EXPECT_EQ(Occurrences(dlg.Session().pane(), "Get New Reocrd"), 1u);
    const std::string log = DayLog();
    EXPECT_EQ(Occurrences(log, "\r\n"), 1u + 60000u);
    EXPECT_NE(log.find("  09:05:12 :29999\r\n  09:05:12 :29999\r\n  09:05:12 :30000\r\n  "
                       "09:05:12 :30000\r\n"),
              std::string::npos);
    EXPECT_NE(Settings().find("Count=30000\r\n"), std::string::npos);
    EXPECT_FALSE(dlg.Session().recordsHeldBack());
}

// The call after a full one fails: the records stay held back in the
// library, and EXIT takes them in before the window ends.
TEST_F(HeldBackTest, ExitTakesInWhatAFailedCallLeftHeldBack) {
    Open();
    dlg.Session().settings().specialCount = 0;
    Store(30000);
    failing.failingCall = 2;
    dlg.Session().Tick();
    EXPECT_EQ(dlg.RecordList().GetItemCount(), 20000);
    EXPECT_TRUE(dlg.Session().recordsHeldBack());

    dlg.SendCommand(IDCANCEL);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(Taken(), Expected(30000));
    // The tick's form writes each value twice, EXIT's fetch (outside a
    // capture) once.
    EXPECT_EQ(Occurrences(DayLog(), "\r\n"), 1u + 40000u + 10000u);
    EXPECT_NE(Settings().find("Count=30000\r\n"), std::string::npos);
}

// After each fetch the settings file holds the counters; the texts typed
// since the last save stay out of it until SAVE.
TEST_F(CaptureTest, EachFetchPutsTheCountersIntoTheSettingsFile) {
    Open();
    dlg.Session().settings().specialCount = 0;
    dlg.SetDlgItemText(IDC_CUSTOMER_ID, "typed, not saved");
    Tick({100, 50});
    EXPECT_NE(Settings().find("Count=2\r\nSum=150\r\n"), std::string::npos) << Settings();
    EXPECT_NE(Settings().find("Filename=2014-08-10\r\n"), std::string::npos);
    EXPECT_EQ(Settings().find("typed, not saved"), std::string::npos);
    Tick({7});
    EXPECT_NE(Settings().find("Count=3\r\nSum=157\r\n"), std::string::npos) << Settings();
    Tick({});  // nothing new: the file stays as it is
    EXPECT_NE(Settings().find("Count=3\r\nSum=157\r\n"), std::string::npos);
}

namespace {

// A tmpfs of 64 KiB for the day logs, mounted in a mount namespace of the
// test's own (nothing stays mounted should the test die). Needs root, or
// the right to make mount namespaces; mounted() is false with the reason
// otherwise.
class SmallDisk {
  public:
    SmallDisk() {
        if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tallytest", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            why_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string path() const { return dir_.path(); }

    // Takes every free block with a file of its own.
    void Fill() const {
        const int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    void Free() const { unlink((dir_ / "filler").c_str()); }
    bool ReadOnly(bool on) const {
        return mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0),
                     "size=64k") == 0;
    }

  private:
    tallytest::TempFolder dir_{"tallydisk"};
    bool mounted_ = false;
    std::string why_;
};

struct DiskCase {
    const char* name;
    const char* reason;
    void (*breakDisk)(const SmallDisk&);
    void (*mendDisk)(const SmallDisk&);
};

const DiskCase kDiskCases[] = {
    {"Full", "No space left on device", [](const SmallDisk& d) { d.Fill(); },
     [](const SmallDisk& d) { d.Free(); }},
    {"ReadOnly", "Read-only file system", [](const SmallDisk& d) { ASSERT_TRUE(d.ReadOnly(true)); },
     [](const SmallDisk& d) { ASSERT_TRUE(d.ReadOnly(false)); }},
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class DayLogDisk : public CaptureTest, public ::testing::WithParamInterface<DiskCase> {};

}  // namespace

// The log folder's disk fails during a capture and comes back: the day log
// ends up exactly as if nothing had happened, every value line once, in
// order, none torn, and the pane said so once each way.
TEST_P(DayLogDisk, LinesWaitWhileTheDiskFailsAndReachTheFileWholeAndInOrder) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of the test's own: " << disk.why();
    Open();
    dlg.Session().settings().specialCount = 0;
    dlg.Session().settings().logDir = disk.path();
    dlg.OpenDayLog();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);

    std::string expected = std::string("--NEW_RECORD LOG FILE-- \r\n") +
                           "------08/10/2014  09:05  BATCH -------- \r\n" +
                           "ProductBatch:\r\nOperator:\r\nSCAN RESULT:\r\n";
    int next = 1;
    auto tick = [&](int values) {
        std::vector<int> v;
        for (int i = 0; i < values; ++i, ++next) {
            v.push_back(next);
            for (int twice = 0; twice < 2; ++twice)
                expected += "  09:05:12 :" + std::to_string(next) + "\r\n";
        }
        Tick(v);
    };
    tick(3);
    GetParam().breakDisk(disk);
    for (int t = 0; t < 40; ++t) tick(5);  // about 7 KB of lines, past a block's slack
    EXPECT_EQ(Occurrences(dlg.Session().pane(),
                          std::string("Day log cannot be written (") + GetParam().reason + "): "),
              1u)
        << dlg.Session().pane();
    EXPECT_TRUE(dlg.Session().dayLog().Waiting());
    // What the file holds meanwhile is the start of what it should hold,
    // cut at a line's end.
    const std::string meanwhile = tallytest::ReadBytes(dlg.Session().dayLogPath());
    EXPECT_EQ(expected.compare(0, meanwhile.size(), meanwhile), 0);
    EXPECT_EQ(meanwhile.substr(meanwhile.size() - 2), "\r\n");

    GetParam().mendDisk(disk);
    tick(1);
    dlg.SendCommand(IDC_START_CAPTURE);  // STOP_CAPTURE
    expected += "----SUM IS :" + std::to_string((next - 1) * next / 2) + " \r\n" +
                "-------------BATCH  END------------- \r\n";
    EXPECT_EQ(tallytest::ReadBytes(dlg.Session().dayLogPath()), expected);
    EXPECT_FALSE(dlg.Session().dayLog().Waiting());
    EXPECT_EQ(Occurrences(dlg.Session().pane(), "Day log written again"), 1u);
    dlg.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Cases, DayLogDisk, ::testing::ValuesIn(kDiskCases),
                         [](const auto& row) { return std::string(row.param.name); });

// EXIT while lines wait asks first, naming the folder: No keeps the window
// open, Yes ends it.
TEST_F(CaptureTest, ExitAsksWhileDayLogLinesWait) {
    Open();
    std::filesystem::remove(dlg.Session().dayLogPath());
    dlg.Session().WriteValueLine("100");
    dialogs.answers = {IDNO, IDYES};
    dlg.SendCommand(IDCANCEL);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "1 lines of the day log could not be written to the folder " +
                                         location.Folder() +
                                         "Record/ (No such file or directory) and are lost when "
                                         "the program ends. End anyway?");
    EXPECT_EQ(dialogs.shown[0].type & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_FALSE(dlg.HasEnded());
    dlg.SendCommand(IDCANCEL);
    EXPECT_TRUE(dlg.HasEnded());
}
