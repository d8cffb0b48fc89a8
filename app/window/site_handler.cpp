// The site database from the window's side: with [Site] Database= in the
// settings file, the capture session's history goes on to the site
// (history/site_link.h: the sender reads the station's database on a thread
// of its own, so nothing here waits for the site), and the History window
// can show the whole site.
#include <QTimer>
#include <memory>
#include <utility>

#include "app/window/main_dialog.h"
#include "history/site_switch_queries.h"
#include "history/sqlite_history_queries.h"

void CMytallydeskDlg::UseSiteDatabase() {
    m_siteLink = LinkToSite(*m_history, HistoryPath(), m_session.settings().siteDatabase,
                            history::StationName(), m_session.settings().siteStation);
    if (m_siteLink == nullptr) return;
    m_session.SetHistory(m_siteLink.get());
    // The session shows the sender's lines at its next fetch or tick; while
    // no capture runs, this timer does. The window's widget owns it.
    auto* lines = new QTimer(Widget());
    QObject::connect(lines, &QTimer::timeout, [this] {
        const std::string line = m_siteLink->NextLine();
        if (!line.empty()) m_session.AddPaneNote(line);
    });
    lines->start(500);
}

std::unique_ptr<HistoryQueries> CMytallydeskDlg::HistoryQueriesToShow() const {
    auto station = std::make_unique<history::SqliteHistoryQueries>(HistoryPath());
    if (m_siteLink == nullptr) return station;
    return std::make_unique<SiteSwitchQueries>(
        std::move(station),
        std::make_unique<SiteHistoryQueries>(m_session.settings().siteDatabase));
}
