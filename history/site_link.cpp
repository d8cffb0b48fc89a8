/*
 * Wraps the station's own record history so that each store also wakes the site sender, which
 * reads the same database file through a second store of its own. KeepRecords, KeepEvent and Retry
 * first pass through to the own history, so a row is committed before the sender is woken. Each
 * then returns the own history's note or, when that is empty, the oldest queued sender line.
 * Sender lines arrive on the sender's thread and wait in lines_ under lock_ until Note or NextLine
 * takes them.
 */
#include "history/site_link.h"

#include <utility>

SiteLink::SiteLink(RecordHistory& own, const std::string& databasePath, SiteSenderOptions options)
    : own_(own), reader_(databasePath, ReaderOptions()) {
    // A password in the connection string only adds a pane line; the link still starts.
    if (SiteStringHoldsPassword(options.connection)) {
        lines_.push_back(
            "Site database: the settings file holds the password; it belongs in ~/.pgpass "
            "(or the file PGPASSFILE names), where only this user can read it");
    }
    // reader_ and lines_ exist before the sender is made and started, since its thread reads the
    // one and its report appends to the other.
    sender_ =
        std::make_unique<SiteSender>(reader_, std::move(options), [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        });
    sender_->Start();
}

history::HistoryStoreOptions SiteLink::ReaderOptions() {
    history::HistoryStoreOptions options;
    options.checksPlace = false;
    return options;
}

// Stopping first ends the thread that reads reader_ and appends to lines_ before either is
// destroyed.
SiteLink::~SiteLink() { sender_->Stop(); }

std::string SiteLink::Note(const std::string& own) { return own.empty() ? NextLine() : own; }

std::string SiteLink::NextLine() {
    std::lock_guard<std::mutex> hold(lock_);
    if (lines_.empty()) return std::string();
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::string SiteLink::KeepRecords(std::vector<HistoryRecord> records) {
    std::string note = own_.KeepRecords(std::move(records));
    sender_->Wake();
    return Note(note);
}

std::string SiteLink::KeepEvent(HistoryEvent event) {
    std::string note = own_.KeepEvent(std::move(event));
    sender_->Wake();
    return Note(note);
}

std::string SiteLink::Retry() {
    // Records the own history could only store now are sent now too.
    std::string note = own_.Retry();
    // The sender is woken only when the own history's Retry returns a note.
    if (!note.empty()) sender_->Wake();
    return Note(note);
}

std::unique_ptr<SiteLink> LinkToSite(RecordHistory& own, const std::string& databasePath,
                                     const std::string& siteDatabase, const std::string& station,
                                     const std::string& stationId) {
    if (siteDatabase.empty()) return nullptr;
    SiteSenderOptions options;
    options.connection = siteDatabase;
    options.station = station;
    options.stationId = stationId;
    return std::make_unique<SiteLink>(own, databasePath, std::move(options));
}
