// Deleting the day logs of the log folder: which entries go, which stay, and
// that nothing outside the folder (nor the current directory) is touched.
#include "app/settings/log_housekeeping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

using tallytest::PathExists;
using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

// The result is "" when getcwd fails, so a comparison against the expected folder then fails
// instead of reading a garbage buffer.
std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Runs the test body in a current directory of our own and returns to the
// previous one afterwards.
class InDirectory {
  public:
    // The previous directory is taken before the chdir so that the destructor can return to it.
    explicit InDirectory(const std::string& dir) : previous_(CurrentDirectory()) {
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(previous_.c_str()), 0); }

  private:
    std::string previous_;
};

// A day log name is four ASCII digits, "-", two digits, "-", two digits, then ".log" in any case.
// The digits are not checked as a date (0000-99-99 passes), and fullwidth digits are refused.
TEST(LogHousekeeping, DayLogNames) {
    for (const char* yes : {"2014-08-10.log", "2014-08-10.LOG", "0000-99-99.Log"})
        EXPECT_TRUE(IsDayLogName(yes)) << yes;
    for (const char* no : {"OLD.LOG", "app.log", ".log", "2014-08-10.log.bak", "2014-8-10.log",
                           "2014-08-10.txt", "2014_08_10.log", "2014-08-1x.log", "x2014-08-10.log",
                           "2014-08-10log", "２０14-08-10.log"})
        EXPECT_FALSE(IsDayLogName(no)) << no;
}

// Traps sit beside three real day logs. There is a folder named like a day log, a day log inside
// "sub", and a link named like a day log that points out of the folder. A read-only day log still
// goes, because removal depends on the folder's permissions. Only the three regular files may be
// deleted; the link's target must keep its content.
TEST(LogHousekeeping, DeletesDayLogsOnlyAndOnlyInTheFolder) {
    TempFolder dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((logs + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((logs + "/2014-08-01.log").c_str(), 0755), 0);
    for (const char* name :
         {"2014-08-10.log", "2014-08-09.LOG", "2014-08-08.log", "OLD.LOG", "server.log", ".log",
          "notes.txt", "a.log.bak", "sub/2014-08-07.log"}) {
        WriteBytes(logs + "/" + name, "x");
    }
    ASSERT_EQ(chmod((logs + "/2014-08-08.log").c_str(), 0444), 0);
    WriteBytes(dir / "2014-08-06.log", "keep");
    ASSERT_EQ(symlink("../2014-08-06.log", (logs + "/2014-08-05.log").c_str()), 0);

    // The current directory is set to the parent, so a lookup that slipped to relative names would
    // hit the "keep" file.
    InDirectory cwd(dir.path());
    const DayLogDeletion result = DeleteDayLogs(logs);
    EXPECT_TRUE(result.folderOpened);
    EXPECT_EQ(result.deleted, 3);
    EXPECT_EQ(result.left, 0);
    EXPECT_EQ(DayLogDeletionReport(result, logs), "Delete all Log file Success!");

    for (const char* gone : {"2014-08-10.log", "2014-08-09.LOG", "2014-08-08.log"}) {
        EXPECT_FALSE(PathExists(logs + "/" + gone)) << gone;
    }
    for (const char* kept : {"OLD.LOG", "server.log", ".log", "notes.txt", "a.log.bak",
                             "sub/2014-08-07.log", "2014-08-01.log", "2014-08-05.log"}) {
        EXPECT_TRUE(PathExists(logs + "/" + kept)) << kept;
    }
    EXPECT_EQ(ReadBytes(dir / "2014-08-06.log"), "keep");
    EXPECT_EQ(CurrentDirectory(), dir.path());
}

TEST(LogHousekeeping, AFolderThatCannotBeOpenedDeletesNothing) {
    TempFolder dir;
    WriteBytes(dir / "2014-08-10.log", "x");
    WriteBytes(dir / "plain-file", "x");
    InDirectory cwd(dir.path());
    // Missing, blank, and a file in place of a folder: none of them may fall
    // back to searching the current directory.
    for (const std::string& folder : {dir / "missing", std::string(), dir / "plain-file"}) {
        const DayLogDeletion result = DeleteDayLogs(folder);
        EXPECT_FALSE(result.folderOpened) << folder;
        EXPECT_EQ(result.deleted, 0);
        EXPECT_FALSE(result.why.empty());
    }
    EXPECT_EQ(DayLogDeletionReport(DeleteDayLogs(dir / "missing"), dir / "missing"),
              "No log file deleted: cannot open the folder " + (dir / "missing") +
                  " (No such file or directory)");
    EXPECT_TRUE(PathExists(dir / "2014-08-10.log"));
    EXPECT_EQ(CurrentDirectory(), dir.path());
}

// An empty folder, with nothing deleted and nothing left, still reports success.
TEST(LogHousekeeping, NothingToDeleteIsNotAFailure) {
    TempFolder dir;
    const DayLogDeletion result = DeleteDayLogs(dir.path());
    EXPECT_EQ(result.deleted, 0);
    EXPECT_EQ(DayLogDeletionReport(result, dir.path()), "Delete all Log file Success!");
}

// A folder whose entries this user may not remove (as on a share where the
// day logs belong to someone else).
TEST(LogHousekeeping, DayLogsThatCannotBeDeletedAreCountedWithTheReason) {
    if (RanUnprivileged()) return;
    TempFolder dir;
    for (const char* name : {"2014-08-10.log", "2014-08-09.log"}) WriteBytes(dir / name, "x");
    // Mode 0555 on the folder forbids unlinking its entries. The mode is restored before the
    // checks so that TempFolder can remove the folder afterwards.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const DayLogDeletion result = DeleteDayLogs(dir.path());
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result.deleted, 0);
    EXPECT_EQ(result.left, 2);
    EXPECT_EQ(
        DayLogDeletionReport(result, dir.path()),
        "2 log files could not be deleted from " + dir.path() + " (Permission denied); 0 deleted.");
    EXPECT_TRUE(PathExists(dir / "2014-08-10.log"));
}

// A non-blank chosen folder wins; otherwise the Record folder is used. When both are blank the
// result is blank, which DeleteDayLogs refuses to open.
TEST(LogHousekeeping, TheFolderToClear) {
    EXPECT_EQ(LogFolderToClear("/srv/logs", "/opt/tally/Record/"), "/srv/logs");
    EXPECT_EQ(LogFolderToClear("", "/opt/tally/Record/"), "/opt/tally/Record/");
    EXPECT_EQ(LogFolderToClear("", ""), "");
}

}  // namespace
