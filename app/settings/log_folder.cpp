// The log folder buttons of the main window: SET_LOG_FILE_LOCATION picks the
// folder the day logs go to, Del Log File deletes the day logs and starts
// the day's counting again from zero.
#include "app/day_log.h"
#include "app/main_dialog.h"
#include "app/program_paths.h"
#include "app/resource.h"
#include "app/settings/log_housekeeping.h"
#include "app/time_text.h"
#include "framework/dialog.h"
#include "framework/file_dialog.h"
#include "framework/seams.h"

void CMytallydeskDlg::OnSetLogFileLocation() {
    std::string folder;
    const bool chosen = BrowseForFolder("Modify log file location", &folder);
    if (chosen && SingleLineText(folder) != folder) {
        // The settings file is line based: a line break in DIR_LOG would
        // start a line of its own there (a key of its own at the next start).
        MessageBox(
            "A folder whose name holds a line break or another control character cannot "
            "be the log folder.");
    } else if (chosen) {
        // A folder in which no day log can be created (read-only, gone
        // meanwhile) is not taken: the window would end at once, and since
        // the folder would be saved as DIR_LOG on the way out, it would end
        // again at every start. The day log stays where it was.
        const std::string today = DateOfTimeString(CurrentTimeString(LocalNow()));
        const DayLogPlace place = PrepareDayLogPlace(
            folder, ProgramFolderFor(ProgramFile::Records, GetProgramFolder()), today);
        if (WriteDayLogHeader(place.path)) {
            m_settings.logDir = folder;
            SetDlgItemText(IDC_LOG_DIR, m_settings.logDir);
        } else {
            MessageBox("Create Log File Failed!");
        }
    }
    // Also after a cancel: a day log deleted by hand meanwhile comes back
    // with its header. The new folder reaches the settings file at the next
    // save; logs already written stay in the earlier folder.
    OpenDayLog();
}

void CMytallydeskDlg::OnDelLogFile() {
    if (MessageBox("Confirm to Delete all Log file?", "Delete all Log file?",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    // Only day logs directly in the log folder; when the folder cannot be
    // opened nothing anywhere is deleted.
    // The folder of the day log in use: the Record folder also while the
    // chosen folder is unavailable for this run.
    const std::string folder =
        LogFolderToClear(m_logInRecordFolder ? std::string() : m_settings.logDir, m_logFolder);
    const DayLogDeletion deletion = DeleteDayLogs(folder);
    // The control's text only: the bound field follows at the save below.
    m_messageEdit.SetWindowText(DayLogDeletionReport(deletion, folder));

    // The day log lay in that folder: it starts again with its header alone.
    if (!WriteDayLogHeader(m_logPath)) m_messageEdit.SetWindowText("Create log file failed!");

    ZeroCountersAndTotals();
    // The save takes the controls into the fields first, so the zeros
    // reach the settings file as Count and Sum.
    SaveSettings();
    UpdateData(FALSE);
}
