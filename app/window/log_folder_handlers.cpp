// The log folder buttons of the main window: SET_LOG_FILE_LOCATION picks the
// folder the day logs go to, Del Log File deletes the day logs and starts
// the day's counting again from zero.
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/dialog.h"
#include "framework/file_dialog.h"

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
        // A folder in which no day log can be created is not taken; the day
        // log stays where it was.
        if (m_session.UseLogFolder(folder)) {
            SetDlgItemText(IDC_LOG_DIR, m_session.settings().logDir);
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

    bool headerWritten = false;
    const std::string report = m_session.DeleteDayLogs(&headerWritten);
    // The control's text only: the bound field follows at the save below.
    m_messageEdit.SetWindowText(report);
    if (!headerWritten) m_messageEdit.SetWindowText("Create log file failed!");

    ZeroCountersAndTotals();
    // The save takes the controls into the fields first, so the zeros
    // reach the settings file as Count and Sum.
    SaveSettings();
    UpdateData(FALSE);
}
