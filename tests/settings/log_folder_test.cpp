// The log folder buttons through the main window's handlers: choosing the
// folder the day logs go to, and deleting the day logs, which starts the
// day's counting again from zero.
#include <sys/stat.h>

#include <filesystem>

#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

using tallytest::PathExists;
using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

const char kHeader[] = "--NEW_RECORD LOG FILE-- \r\n";

// Saved on the fixture's day, so the counters are taken as they are.
const char kSettings[] =
    "[Card Counter]\r\nCount=12\r\nSum=3456\r\nSpecialCount=1\r\nDIR_LOG=%s\r\n"
    "Filename=2014-08-10\r\nExportType=\r\n\r\n[PrintInf]\r\nCustomerID=C01\r\n"
    "BatchNo=B07\r\nBoxNo=12\r\nBoxTotalNo=20\r\nStampNo=12\r\n\r\n";

class LogFolderTest : public MainWindowTest {
  protected:
    void WriteSettings(const std::string& logDir = "") {
        char text[1024];
        std::snprintf(text, sizeof text, kSettings, logDir.c_str());
        location.Write("tallydesk.ini", text);
    }
    std::string Record(const std::string& name) { return location.Folder() + "Record/" + name; }
    std::string Pane(CMytallydeskDlg& dlg) { return dlg.GetDlgItemText(IDC_MESSAGE); }
};

TEST_F(LogFolderTest, AnsweringNoChangesNothing) {
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.Session().WriteValueLine("100");
    WriteBytes(Record("2014-08-09.log"), "older day");
    dlg.SetDlgItemText(IDC_MESSAGE, "pane text");
    const std::string dayLog = ReadBytes(dlg.Session().dayLogPath());
    const std::string settings = Settings();

    dialogs.answers = {IDNO};
    dlg.SendCommand(IDC_DEL_LOG_FILE);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Confirm to Delete all Log file?");
    EXPECT_EQ(dialogs.shown[0].caption, "Delete all Log file?");
    EXPECT_EQ(dialogs.shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(ReadBytes(dlg.Session().dayLogPath()), dayLog);
    EXPECT_EQ(ReadBytes(Record("2014-08-09.log")), "older day");
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(Pane(dlg), "pane text");
    EXPECT_EQ(dlg.Session().book().number(), 12);
    EXPECT_EQ(dlg.Session().book().sum(), 3456);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_RECORD_COUNT), "12");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_SUM), "3456");
    dlg.DestroyWindow();
}

// With DIR_LOG blank the Record folder is the log folder: its day logs go,
// read-only ones too, whatever the case of the extension; other files
// (other *.log among them), its subfolders and the program's own folder are
// left alone.
TEST_F(LogFolderTest, YesEmptiesTheRecordFolderAndCountsFromZero) {
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.Session().WriteValueLine("100");
    WriteBytes(Record("2014-08-09.log"), "older day");
    WriteBytes(Record("2014-08-08.LOG"), "upper case");
    chmod(Record("2014-08-08.LOG").c_str(), 0444);
    WriteBytes(Record("server.log"), "another program's log");
    WriteBytes(Record("notes.txt"), "notes");
    std::filesystem::create_directory(Record("kept"));
    WriteBytes(Record("kept/2014-01-01.log"), "in a subfolder");
    WriteBytes(location.Folder() + "beside.log", "beside the program");

    dlg.SendCommand(IDC_DEL_LOG_FILE);

    EXPECT_FALSE(PathExists(Record("2014-08-09.log")));
    EXPECT_FALSE(PathExists(Record("2014-08-08.LOG")));
    EXPECT_EQ(ReadBytes(Record("server.log")), "another program's log");
    EXPECT_EQ(ReadBytes(Record("notes.txt")), "notes");
    EXPECT_EQ(ReadBytes(Record("kept/2014-01-01.log")), "in a subfolder");
    EXPECT_EQ(ReadBytes(location.Folder() + "beside.log"), "beside the program");
    // The day log starts again with its header alone.
    EXPECT_EQ(ReadBytes(dlg.Session().dayLogPath()), kHeader);
    EXPECT_EQ(std::filesystem::file_size(dlg.Session().dayLogPath()), 26u);

    EXPECT_EQ(Pane(dlg), "Delete all Log file Success!");
    EXPECT_EQ(dlg.Session().book().number(), 0);
    EXPECT_EQ(dlg.Session().book().sum(), 0);
    EXPECT_EQ(dlg.Session().totals().recordCount, 0);
    EXPECT_EQ(dlg.Session().totals().sum, 0);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_RECORD_COUNT), "0");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_TOTAL_SUM), "0");
    const std::string settings = Settings();
    EXPECT_NE(settings.find("\r\nCount=0\r\nSum=0\r\n"), std::string::npos) << settings;
    ASSERT_EQ(dialogs.shown.size(), 1u) << "only the confirmation";

    // A batch end written next reports the sum from zero.
    dlg.Session().WriteBatchEnd();
    EXPECT_EQ(
        ReadBytes(dlg.Session().dayLogPath()),
        std::string(kHeader) + "----SUM IS :0 \r\n" + "-------------BATCH  END------------- \r\n");
    dlg.DestroyWindow();
}

// A log folder on a share whose older day logs this user may not remove:
// the pane says how many stayed and why instead of reporting success.
TEST_F(LogFolderTest, DayLogsLeftBehindAreReportedInThePane) {
    if (RanUnprivileged()) return;
    const std::string logs = location.Folder() + "share";
    std::filesystem::create_directory(logs);
    WriteSettings(logs);
    WriteBytes(logs + "/2014-08-09.log", "older day");
    WriteBytes(logs + "/2014-08-10.log", "today");
    chmod(logs.c_str(), 0555);
    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.SendCommand(IDC_DEL_LOG_FILE);
    chmod(logs.c_str(), 0755);
    EXPECT_EQ(Pane(dlg),
              "2 log files could not be deleted from " + logs + " (Permission denied); 0 deleted.");
    EXPECT_EQ(ReadBytes(logs + "/2014-08-09.log"), "older day");
    // The day log stayed too: its header is written over its start again.
    EXPECT_EQ(ReadBytes(logs + "/2014-08-10.log"), "--NEW_RECORD LOG FILE-- \r\n");
    EXPECT_EQ(dlg.Session().book().number(), 0);
    dlg.DestroyWindow();
}

TEST_F(LogFolderTest, DayLogThatCannotBeMadeAgainIsReportedInThePane) {
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    // A folder where the day log was: it cannot be made again there.
    const std::string dayLog = dlg.Session().dayLogPath();
    std::filesystem::remove(dayLog);
    std::filesystem::create_directory(dayLog);
    dlg.SendCommand(IDC_DEL_LOG_FILE);
    EXPECT_EQ(Pane(dlg), "Create log file failed!");
    EXPECT_EQ(dlg.Session().book().number(), 0);
    EXPECT_NE(Settings().find("\r\nCount=0\r\nSum=0\r\n"), std::string::npos);
    dlg.DestroyWindow();
}

// A chosen folder takes the later log lines at once; the old day log stays
// where it was, and the settings file learns the folder at the next save.
// Del Log File then clears the chosen folder, not the Record folder.
TEST_F(LogFolderTest, ChosenFolderTakesTheLaterLines) {
    TempFolder logs;
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    const std::string oldDayLog = dlg.Session().dayLogPath();
    dlg.Session().WriteValueLine("100");
    const std::string oldContent = ReadBytes(oldDayLog);

    dialogs.folders = {logs.path()};
    dlg.SendCommand(IDC_SET_LOG_FILE_LOCATION);

    ASSERT_EQ(dialogs.folderTitles, std::vector<std::string>{"Modify log file location"});
    EXPECT_EQ(dlg.Session().settings().logDir, logs.path());
    EXPECT_EQ(dlg.GetDlgItemText(IDC_LOG_DIR), logs.path());
    EXPECT_EQ(dlg.Session().dayLogPath(), logs / "2014-08-10.log");
    EXPECT_EQ(ReadBytes(logs / "2014-08-10.log"), kHeader);
    EXPECT_EQ(Settings().find("DIR_LOG=" + logs.path()), std::string::npos);

    dlg.Session().WriteValueLine("7");
    EXPECT_EQ(ReadBytes(logs / "2014-08-10.log"), std::string(kHeader) + "  09:05:12 :7\r\n");
    EXPECT_EQ(ReadBytes(oldDayLog), oldContent);

    dlg.SaveSettings();
    EXPECT_NE(Settings().find("DIR_LOG=" + logs.path() + "\r\n"), std::string::npos);

    WriteBytes(logs / "2014-08-09.log", "older day");
    dlg.SendCommand(IDC_DEL_LOG_FILE);
    EXPECT_FALSE(PathExists(logs / "2014-08-09.log"));
    EXPECT_EQ(ReadBytes(logs / "2014-08-10.log"), kHeader);
    EXPECT_EQ(ReadBytes(oldDayLog), oldContent);
    EXPECT_TRUE(dialogs.shown.size() == 1u) << "only the confirmation";
    dlg.DestroyWindow();
}

TEST_F(LogFolderTest, CancelledPickerKeepsTheFolderAndMakesTheDayLogAgain) {
    TempFolder logs;
    WriteSettings(logs.path());
    CMytallydeskDlg dlg;
    dlg.Create();
    ASSERT_EQ(dlg.Session().dayLogPath(), logs / "2014-08-10.log");
    std::filesystem::remove(dlg.Session().dayLogPath());

    dialogs.folders = {std::nullopt};
    dlg.SendCommand(IDC_SET_LOG_FILE_LOCATION);

    EXPECT_EQ(dlg.Session().settings().logDir, logs.path());
    EXPECT_EQ(dlg.GetDlgItemText(IDC_LOG_DIR), logs.path());
    EXPECT_EQ(ReadBytes(logs / "2014-08-10.log"), kHeader);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(dlg.HasEnded());
    dlg.DestroyWindow();
}

// A folder in which no day log can be made is refused with the day log's
// message; the window goes on logging where it did, instead of ending and
// saving a folder that would end every later start.
TEST_F(LogFolderTest, FolderWithoutRoomForTheDayLogIsNotTaken) {
    TempFolder logs;
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    const std::string dayLog = dlg.Session().dayLogPath();
    const std::string shownFolder = dlg.GetDlgItemText(IDC_LOG_DIR);
    ASSERT_NE(shownFolder, "");

    dialogs.folders = {logs / "no-such-folder"};
    dlg.SendCommand(IDC_SET_LOG_FILE_LOCATION);

    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Create Log File Failed!"});
    EXPECT_FALSE(dlg.HasEnded());
    EXPECT_EQ(dlg.Session().settings().logDir, "");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_LOG_DIR), shownFolder);
    EXPECT_EQ(dlg.Session().dayLogPath(), dayLog);
    EXPECT_FALSE(PathExists(logs / "no-such-folder"));
    dlg.DestroyWindow();
    EXPECT_NE(Settings().find("DIR_LOG=\r\n"), std::string::npos);
}

// A folder whose name holds a line break would put a line of its own into
// the settings file: it is refused, and the log folder stays.
TEST_F(LogFolderTest, FolderNameWithALineBreakIsNotTaken) {
    TempFolder logs;
    const std::string odd = logs / "a\nFilename=2099-01-01";
    ASSERT_TRUE(std::filesystem::create_directory(odd));
    WriteSettings();
    CMytallydeskDlg dlg;
    dlg.Create();
    dialogs.folders = {odd};
    dlg.SendCommand(IDC_SET_LOG_FILE_LOCATION);
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"A folder whose name holds a line break or another "
                                       "control character cannot be the log folder."});
    EXPECT_EQ(dlg.Session().settings().logDir, "");
    EXPECT_FALSE(PathExists(odd + "/2014-08-10.log"));
    dlg.DestroyWindow();
    EXPECT_NE(Settings().find("DIR_LOG=\r\nFilename=2014-08-10\r\n"), std::string::npos);
}

}  // namespace
