// Symbolic links, FIFOs, folders and oversized files in the places of the
// day log, the settings file and the logo: the window starts without
// hanging, writes nothing through a link, and treats each as a file it
// cannot use.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <csignal>

#include "app/day_log.h"
#include "app/resource.h"
#include "tests/app/main_window_fixture.h"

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
        EXPECT_TRUE(dlg.m_logo.GetBitmap().isNull() == (c.place == Place::Logo));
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
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
