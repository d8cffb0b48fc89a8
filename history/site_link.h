// The record history a capture session is handed when the settings name a
// site database: the station's own history, kept as before, with the site
// sender behind it. The sender reads the station's database through a
// connection of its own and is woken after each fetch, so a record goes to
// the site as soon as it is committed, never before; its pane lines ("cannot
// be reached", "reached again") come back through the session's history
// notes, on the window's thread, at the next fetch or tick, or through
// NextLine() when the window asks.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/session/record_history.h"
#include "history/history_store.h"
#include "history/site_sender.h"

class SiteLink : public RecordHistory {
  public:
    // own: the station's history; databasePath: the file it keeps it in.
    // The sender starts at once.
    SiteLink(RecordHistory& own, const std::string& databasePath, SiteSenderOptions options);
    ~SiteLink() override;  // the sender stops; what it had not sent waits in the file

    std::string KeepRecords(std::vector<HistoryRecord> records) override;
    std::string KeepEvent(HistoryEvent event) override;
    std::string Retry() override;

    SiteSender& sender() { return *sender_; }
    // The oldest of the sender's lines not shown yet, "" when none: for a
    // window that shows them also while no capture runs.
    std::string NextLine();

  private:
    // The reader leaves the file's place to the station's own store.
    static history::HistoryStoreOptions ReaderOptions();
    // The own history's note, else NextLine().
    std::string Note(const std::string& own);

    RecordHistory& own_;
    history::HistoryStore reader_;
    std::mutex lock_;
    std::deque<std::string> lines_;
    std::unique_ptr<SiteSender> sender_;
};

// The site link for the settings' [Site] Database=, or none when it is
// blank. station: the label the station's rows carry (its host name);
// stationId: [Site] Station=, the identifier in place of the history's own
// ("" for that).
std::unique_ptr<SiteLink> LinkToSite(RecordHistory& own, const std::string& databasePath,
                                     const std::string& siteDatabase, const std::string& station,
                                     const std::string& stationId = std::string());
