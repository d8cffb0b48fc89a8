// Log folder housekeeping: deleting the day logs of the log folder.
#pragma once

#include <string>

// The folder whose day logs "Del Log File" deletes: logDir when it is set,
// else the Record folder remembered when the day log was opened. Blank when
// both are blank; DeleteDayLogs then deletes nothing.
std::string LogFolderToClear(const std::string& logDir, const std::string& recordFolder);

// True for the name of a day log: YYYY-MM-DD.log, the extension's letters
// in any case ("2014-08-10.LOG" too).
bool IsDayLogName(const std::string& name);

// What DeleteDayLogs did.
struct DayLogDeletion {
    bool folderOpened = false;  // false: nothing was deleted, why says so
    int deleted = 0;
    int left = 0;     // day logs that could not be deleted
    std::string why;  // the system's reason for the first one left
};

// Deletes the day logs directly in folder: regular files with a day log's
// name, read-only ones included. Other files (another program's *.log in a
// folder the operator picked), subfolders, symbolic links and everything
// outside folder are left alone. Works on the folder through its own handle
// and never changes the process's current directory.
DayLogDeletion DeleteDayLogs(const std::string& folder);

// The message pane's report: "Delete all Log file Success!" when every day
// log went, else how many were left and why.
std::string DayLogDeletionReport(const DayLogDeletion& result, const std::string& folder);
