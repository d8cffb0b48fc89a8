// Symbolic links, FIFOs, folders and oversized files in the places of the
// day log, the settings file and the logo: the window starts without
// hanging, writes nothing through a link, and treats each as a file it
// cannot use.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <csignal>

#include "app/day_log.h"
#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

enum class Place { DayLog, Settings, Logo };
enum class Kind { LinkToFile, DanglingLink, LinkToDevice, Fifo, Folder, Oversized };

struct HostileCase {
    const char* name;
    Place place;
    Kind kind;
    bool runs;                       // the window starts and runs (else it ends at start)
    std::vector<std::string> texts;  // message boxes, in order
};

const std::string kFailed = "Create Log File Failed!";
const std::string kCannotSave = "Cannot save Ini file!";

const HostileCase kCases[] = {
    {"day_log_link_to_a_file", Place::DayLog, Kind::LinkToFile, false, {kFailed}},
    {"day_log_dangling_link", Place::DayLog, Kind::DanglingLink, false, {kFailed}},
    {"day_log_link_to_a_device", Place::DayLog, Kind::LinkToDevice, false, {kFailed}},
    {"day_log_fifo", Place::DayLog, Kind::Fifo, false, {kFailed}},
    {"day_log_folder", Place::DayLog, Kind::Folder, false, {kFailed}},
    {"settings_fifo", Place::Settings, Kind::Fifo, true, {kCannotSave}},
    {"settings_folder", Place::Settings, Kind::Folder, true, {kCannotSave}},
    {"settings_link_to_a_device", Place::Settings, Kind::LinkToDevice, true, {kCannotSave}},
    {"settings_oversized", Place::Settings, Kind::Oversized, true, {}},
    {"logo_fifo", Place::Logo, Kind::Fifo, true, {}},
    {"logo_folder", Place::Logo, Kind::Folder, true, {}},
    {"logo_oversized", Place::Logo, Kind::Oversized, true, {}},
};

class HostileFiles : public MainWindowTest, public ::testing::WithParamInterface<HostileCase> {};

const char kPrecious[] = "another program's file\n";

TEST_P(HostileFiles, AreRefusedWithoutHangingOrWritingThroughThem) {
    const HostileCase& c = GetParam();
    // A read that blocks on a FIFO fails the test here instead of hanging it.
    alarm(60);
    const std::string folder = location.Folder();
    const std::string elsewhere = folder + "elsewhere.txt";
    location.Write("elsewhere.txt", kPrecious);
    std::filesystem::create_directory(folder + "Record");
    const std::string path = folder + (c.place == Place::DayLog     ? "Record/2014-08-10.log"
                                       : c.place == Place::Settings ? "tallydesk.ini"
                                                                    : "NRV_LOGO.bmp");
    std::filesystem::remove(path);
    switch (c.kind) {
        case Kind::LinkToFile:
            ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
            break;
        case Kind::DanglingLink:
            ASSERT_EQ(symlink((folder + "nowhere.log").c_str(), path.c_str()), 0);
            break;
        case Kind::LinkToDevice:
            ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            break;
        case Kind::Folder:
            ASSERT_TRUE(std::filesystem::create_directory(path));
            break;
        case Kind::Oversized:
            // A settings file that holds a count, followed by more bytes than
            // any settings file or logo has (sparse, so quick to make).
            location.Write(c.place == Place::Settings ? "tallydesk.ini" : "NRV_LOGO.bmp",
                           "[Card Counter]\r\nCount=7\r\n");
            ASSERT_EQ(truncate(path.c_str(), c.place == Place::Settings ? 2 << 20 : 17 << 20), 0);
            break;
    }

    CMytallydeskDlg dlg;
    bool ran = false;
    RunModal(dlg, [&] {
        ran = true;
        EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_RECORD_COUNT), "0");  // nothing read
        EXPECT_TRUE(dlg.Logo().GetBitmap().isNull() == (c.place == Place::Logo));
        dlg.SendCommand(IDCANCEL);
    });
    alarm(0);
    EXPECT_EQ(ran, c.runs);
    EXPECT_EQ(dialogs.Texts(), c.texts);
    EXPECT_EQ(location.Read("elsewhere.txt"), std::string(kPrecious));
    EXPECT_FALSE(std::filesystem::exists(folder + "nowhere.log"));

    if (c.place == Place::DayLog) {
        // The writers refuse it as well, later in a run.
        const std::tm at = clock.now;
        EXPECT_FALSE(WriteDayLogHeader(path));
        EXPECT_FALSE(AppendValueLine(path, at, "100"));
        EXPECT_FALSE(AppendBatchHeader(path, at, "B07", "12"));
        EXPECT_FALSE(AppendBatchEnd(path, 150));
        EXPECT_EQ(location.Read("elsewhere.txt"), std::string(kPrecious));
        EXPECT_FALSE(std::filesystem::exists(folder + "nowhere.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HostileFiles, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// An environment variable set for the life of the object.
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (old_.empty()) {
            unsetenv(name_);
        } else {
            setenv(name_, old_.c_str(), 1);
        }
    }

  private:
    const char* name_;
    std::string old_;
};

struct FolderCase {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool beside;  // the files stay beside the program
};

const FolderCase kFolderCases[] = {
    {"private", 0700, 0, true},
    {"group_writable", 0775, 0, false},
    {"world_writable", 0777, 0, false},
    {"world_writable_sticky", 01777, 0, true},
    {"another_users", 0755, 65534, false},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderTrust : public MainWindowTest,
                           public ::testing::WithParamInterface<FolderCase> {};

}  // namespace

// A program folder others may write (without the sticky bit), or another
// user's: settings and day logs go to the XDG folders, and the pane says
// so once; the user's own folder keeps them beside the program.
TEST_P(ProgramFolderTrust, DecidesWhereSettingsAndDayLogsGo) {
    const FolderCase& c = GetParam();
    if (c.owner != geteuid() && geteuid() != 0) GTEST_SKIP() << "only root can hand out folders";
    const tallytest::TempFolder home;
    const EnvVar config("XDG_CONFIG_HOME", home / "cfg");
    const EnvVar data("XDG_DATA_HOME", home / "dat");
    const std::string folder = location.Folder();
    ASSERT_EQ(chown(folder.c_str(), c.owner == 0 ? geteuid() : c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);

    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.SendCommand(IDC_TEST_ADD);
    const std::string pane = dlg.Session().pane();
    const std::string dayLog = dlg.Session().dayLogPath();
    dlg.DestroyWindow();
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(chown(folder.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);

    const std::string note = "Program folder " + folder + " may be written by others";
    if (c.beside) {
        EXPECT_EQ(dayLog, folder + "Record/2014-08-10.log");
        EXPECT_TRUE(tallytest::PathExists(folder + "tallydesk.ini"));
        EXPECT_EQ(pane.find(note), std::string::npos) << pane;
    } else {
        EXPECT_EQ(dayLog, home / "dat/tallydesk/Record/2014-08-10.log");
        EXPECT_EQ(tallytest::ReadBytes(dayLog).find("  09:05:12 :1001\r\n"), 26u);
        EXPECT_TRUE(tallytest::PathExists(home / "cfg/tallydesk/tallydesk.ini"));
        EXPECT_FALSE(tallytest::PathExists(folder + "tallydesk.ini"));
        EXPECT_FALSE(tallytest::PathExists(folder + "Record"));
        EXPECT_EQ(pane.find(note), pane.rfind(note)) << pane;
        EXPECT_NE(pane.find(note), std::string::npos) << pane;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramFolderTrust, ::testing::ValuesIn(kFolderCases),
                         [](const auto& row) { return std::string(row.param.name); });
