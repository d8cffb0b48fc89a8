// The HISTORY button and the record history the capture session writes:
// the database beside the settings file when the program keeps its files
// beside itself, else in the user's data folder. Nothing here opens the
// file unless a journal of records waits beside it: the store does at the
// first record, the History window at its first search, so a large
// database costs the start nothing.
#include <QHeaderView>
#include <memory>

#include "app/program_paths.h"
#include "app/window/history_window.h"
#include "app/window/main_dialog.h"
#include "framework/seams.h"
#include "history/sqlite_history_queries.h"

std::string CMytallydeskDlg::HistoryPath() const {
    return ProgramFolderFor(ProgramFile::History, GetProgramFolder()) + GetProgramBaseName() +
           "-history.sqlite";
}

void CMytallydeskDlg::UseRecordHistory() {
    m_historyStore = std::make_unique<history::HistoryStore>(HistoryPath());
    m_history = std::make_unique<history::StationHistory>(*m_historyStore, history::StationName());
    m_session.SetHistory(m_history.get());
    // Records an earlier run could only keep in the journal (the database
    // refused, then the program ended or was killed) go in now; without a
    // journal nothing is opened.
    const std::string note = m_history->Retry();
    if (!note.empty()) m_session.AddPaneNote(note);
}

HistoryWindow* CMytallydeskDlg::History() const { return m_historyWindow; }

void CMytallydeskDlg::OnHistory() {
    if (m_historyWindow == nullptr) {
        std::vector<std::string> headings;
        for (int k = 0; k < m_list.GetColumnCount(); ++k)
            headings.push_back(m_list.GetColumnHeading(k));
        m_historyWindow = new HistoryWindow(
            HistoryQueriesToShow(), headings, [this] { return m_session.settings().labelPrinter; },
            Widget());
        // The settings' identifier stands in for the history's own.
        const std::string& chosen = m_session.settings().siteStation;
        m_historyWindow->ShowStation(history::StationName(),
                                     chosen.empty() ? m_historyStore->Identity().id : chosen);
    } else {
        // Opened again: what was taken in meanwhile is found too.
        m_historyWindow->Find();
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}
