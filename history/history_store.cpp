#include "history/history_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "history/history_rows.h"
#include "history/history_schema.h"

namespace history {

namespace {

// Notes that change together are said in one pane line.
void AddNote(std::string& notes, const std::string& note) {
    if (!notes.empty()) notes += "; ";
    notes += note;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string DamagedName(const std::string& path, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + ".damaged-" + stamp;
}

HistoryStore::HistoryStore(std::string path, HistoryStoreOptions options)
    : path_(std::move(path)), options_(options) {}

HistoryStore::~HistoryStore() { CloseFile(); }

void HistoryStore::CloseFile() {
    writer_.reset();
    db_.Close();
}

int HistoryStore::OpenFile() {
    // Something other than a plain file under the name (a FIFO would block
    // the first read forever, a folder or device is not ours to write) is
    // refused before SQLite touches it; symbolic links SQLite refuses.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return SQLITE_CANTOPEN;
    // A file this user cannot write is not opened at all: SQLite would open
    // it read-only and make its shared-memory index read-only too, which
    // would keep the file from being written after its mode is set back.
    for (const std::string& file : {path_, path_ + "-shm"}) {
        if (access(file.c_str(), F_OK) == 0 && access(file.c_str(), W_OK) != 0)
            return SQLITE_READONLY;
    }
    int rc = db_.Open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(db_.get(), options_.busyTimeoutMs);
    // WAL: the History window and a sender read while a fetch is written.
    // Synchronous FULL syncs the log at each commit, so a record the list
    // shows survives a power loss, as the day log's lines do.
    // A fetch of 20000 records fits the page cache (16 MiB) without spilling
    // to the log before its commit.
    rc = db_.Exec(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
        "PRAGMA cache_size = -16384;");
    if (rc == SQLITE_OK && options_.maxPageCount > 0)
        rc = db_.Exec(("PRAGMA max_page_count = " + std::to_string(options_.maxPageCount)).c_str());
    if (rc == SQLITE_OK) rc = MigrateSchema(db_);
    if (rc == SQLITE_OK) {
        writer_ = std::make_unique<HistoryWriter>();
        rc = writer_->Prepare(db_);
    }
    if (rc != SQLITE_OK) CloseFile();
    return rc;
}

std::string HistoryStore::MoveAside() {
    CloseFile();
    // The damaged file is kept for whoever wants to look at it; its log goes
    // with it (SQLite would otherwise replay it into the new file), and the
    // shared-memory index is rebuilt by the next open.
    const std::string aside = DamagedName(path_, LocalNow());
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
        return "Record history file " + path_ + " is damaged and cannot be moved aside (" +
               std::strerror(errno) + ")";
    }
    std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    return "Record history file was damaged; it is kept as " + aside + " and a new one started";
}

int HistoryStore::WriteWaiting() {
    int rc = db_.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    rc = writer_->Write(waiting_);
    if (rc == SQLITE_OK) rc = db_.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        db_.Exec("ROLLBACK");
        return rc;
    }
    waiting_.clear();
    return SQLITE_OK;
}

std::string HistoryStore::StoreWaiting() {
    std::string notes;
    if (waiting_.empty() && db_.open()) return notes;
    int rc = SQLITE_OK;
    // A damaged file found on the way (at opening or while writing) is moved
    // aside once, and the write tried again in a new file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = db_.open() ? SQLITE_OK : OpenFile();
        if (rc == SQLITE_OK && !waiting_.empty()) rc = WriteWaiting();
        if (!IsDamaged(rc) || attempt == 1) break;
        AddNote(notes, MoveAside());
    }
    if (rc == SQLITE_OK) {
        if (failing_) AddNote(notes, "Record history stored again");
        failing_ = false;
        return notes;
    }
    std::string reason = db_.ErrorText(rc);
    if (!db_.open() && rc == SQLITE_CANTOPEN) reason = "cannot open " + path_;
    if (!db_.open() && rc == SQLITE_READONLY) reason = path_ + " is read-only";
    // Opened again at the next try: the file may have been made writable,
    // replaced, or its folder mounted meanwhile.
    CloseFile();
    if (!failing_) {
        AddNote(notes, "Record history cannot be stored (" + reason + "); " +
                           std::to_string(waiting_.size()) +
                           " entries kept in memory until it can");
    }
    failing_ = true;
    return notes;
}

std::string HistoryStore::Store(std::vector<HistoryEntry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.insert(waiting_.end(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
    return StoreWaiting();
}

std::string HistoryStore::Retry() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty()) return std::string();
    return StoreWaiting();
}

void HistoryStore::SetMaxPageCount(std::int64_t pages) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.maxPageCount = pages;
}

std::size_t HistoryStore::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

std::vector<HistoryRecord> HistoryStore::RecordsAfter(std::int64_t sequence, std::size_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HistoryRecord> rows;
    if (!db_.open() && OpenFile() != SQLITE_OK) return rows;
    SqliteStatement query;
    if (query.Prepare(db_.get(), std::string("SELECT ") + kRecordColumns +
                                     " FROM records WHERE seq > ?1 ORDER BY seq LIMIT ?2") !=
        SQLITE_OK)
        return rows;
    query.Bind(1, sequence);
    query.Bind(2, static_cast<std::int64_t>(limit));
    while (query.Step() == SQLITE_ROW) rows.push_back(ReadRecord(query));
    return rows;
}

std::vector<HistoryEvent> HistoryStore::EventsAfter(std::int64_t sequence, std::size_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HistoryEvent> rows;
    if (!db_.open() && OpenFile() != SQLITE_OK) return rows;
    SqliteStatement query;
    if (query.Prepare(db_.get(), std::string("SELECT ") + kEventColumns +
                                     " FROM events WHERE seq > ?1 ORDER BY seq LIMIT ?2") !=
        SQLITE_OK)
        return rows;
    query.Bind(1, sequence);
    query.Bind(2, static_cast<std::int64_t>(limit));
    while (query.Step() == SQLITE_ROW) rows.push_back(ReadEvent(query));
    return rows;
}

}  // namespace history
