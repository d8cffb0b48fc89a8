#include "history/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "history/history_rows.h"
#include "history/history_schema.h"
#include "history/station_identity.h"

namespace history {

namespace {

// Notes that change together are said in one pane line.
void AddNote(std::string& notes, const std::string& note) {
    if (note.empty()) return;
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

std::string AsideName(const std::string& path, const char* why, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + "." + why + "-" + stamp;
}

std::string DamagedName(const std::string& path, const std::tm& local) {
    return AsideName(path, "damaged", local);
}

namespace {

// Syncs a file, or a folder's entries; false when that failed.
bool SyncPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int HistoryStore::Rescue(std::string& notes) {
    const std::string copy = path_ + ".rescue";
    std::remove(copy.c_str());
    int rc = SQLITE_OK;
    {
        SqliteStatement vacuum;
        rc = vacuum.Prepare(db_.get(), "VACUUM INTO ?1");
        if (rc == SQLITE_OK) {
            vacuum.Bind(1, copy);
            rc = vacuum.Step();
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
    }
    if (rc == SQLITE_OK && !SyncPath(copy)) rc = SQLITE_IOERR_FSYNC;
    if (rc != SQLITE_OK) {
        std::remove(copy.c_str());
        return rc;
    }
    // A name taken meanwhile is set aside (the entry itself: a link's
    // target is never touched). The log under the name is the old file's.
    struct stat st;
    std::string found;
    if (lstat(path_.c_str(), &st) == 0) {
        found = AsideName(path_, "found", LocalNow());
        if (std::rename(path_.c_str(), found.c_str()) != 0) {
            std::remove(copy.c_str());
            return SQLITE_CANTOPEN;
        }
    }
    // The old connection leaves its log alone (SQLite neither checkpoints
    // nor deletes the log of a file that has moved); the log and index
    // under the name would be taken for the new file's, so they go first.
    CloseFile();
    std::remove((path_ + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    if (std::rename(copy.c_str(), path_.c_str()) != 0) return SQLITE_CANTOPEN;
    madeAnew_ = true;
    SyncPath(FolderOf(path_));
    AddNote(notes, "Record history file " + path_ +
                       (found.empty() ? " was deleted while in use"
                                      : " was replaced while in use (what took its place is "
                                        "kept as " +
                                            found + ")") +
                       "; a new one at the same place holds everything it held");
    return OpenFile();
}

HistoryStore::HistoryStore(std::string path, HistoryStoreOptions options)
    : path_(std::move(path)), options_(options), journal_(path_ + ".waiting") {}

HistoryStore::~HistoryStore() { CloseFile(); }

void HistoryStore::CloseFile() {
    writer_.reset();
    db_.Close();
}

int HistoryStore::OpenFile() {
    unusable_.clear();
    // Something other than a plain file under the name (a FIFO would block
    // the first read forever, a link leads to a file that is not ours, a
    // folder or device is not ours to write), or as its log or index, is
    // moved aside before SQLite touches it.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        unusable_ = "is no plain file";
        return SQLITE_NOTADB;
    }
    // A log or index that is no plain file is renamed on its own: the
    // database itself is sound (a log it needed would be a plain file).
    for (const char* side : {"-wal", "-shm"}) {
        const std::string entry = path_ + side;
        if (lstat(entry.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        const std::string aside = AsideName(entry, "unusable", LocalNow());
        if (std::rename(entry.c_str(), aside.c_str()) != 0) return SQLITE_CANTOPEN;
        AddNote(sideNotes_,
                "Record history's " + entry + " was no plain file; it is kept as " + aside);
    }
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
    if (rc == SQLITE_OK && IsForeign(db_)) {
        unusable_ = "is another program's database";
        rc = SQLITE_NOTADB;
    }
    if (rc == SQLITE_OK) rc = MigrateSchema(db_);
    if (rc == SQLITE_OK && options_.checksPlace && stat(path_.c_str(), &st) == 0) {
        std::string renewed;
        rc = CheckStationPlace(db_,
                               std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                   std::to_string(static_cast<unsigned long long>(st.st_ino)),
                               madeAnew_, renewed);
        madeAnew_ = false;
        if (!renewed.empty()) {
            AddNote(sideNotes_, "Record history file " + path_ +
                                    " is a copy of a station's history (it lay elsewhere when "
                                    "last used); this station takes the new identity " +
                                    renewed + " for the site");
        }
    }
    if (rc == SQLITE_OK) {
        writer_ = std::make_unique<HistoryWriter>();
        rc = writer_->Prepare(db_);
    }
    // Tables that are not this program's (a column or table missing, under
    // the version number of its own): set aside like a damaged file.
    if ((rc & 0xFF) == SQLITE_ERROR) {
        unusable_ = "has tables this program cannot read (" + db_.ErrorText(rc) + ")";
        rc = SQLITE_NOTADB;
    }
    if (rc != SQLITE_OK) CloseFile();
    return rc;
}

std::string HistoryStore::MoveAside() {
    CloseFile();
    // The file is kept for whoever wants to look at it; its log goes with it
    // (SQLite would otherwise replay it into the new file), and the
    // shared-memory index is rebuilt by the next open. Entries are renamed,
    // never followed: a link's target stays as it is.
    const bool damaged = unusable_.empty();
    const std::string aside = AsideName(path_, damaged ? "damaged" : "unusable", LocalNow());
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && std::rename(path_.c_str(), aside.c_str()) != 0) {
        return "Record history file " + path_ + (damaged ? " is damaged" : " " + unusable_) +
               " and cannot be moved aside (" + std::strerror(errno) + ")";
    }
    std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    if (damaged)
        return "Record history file was damaged; it is kept as " + aside + " and a new one started";
    return "Record history file " + path_ + " " + unusable_ + "; it is kept as " + aside +
           " and a new one started";
}

int HistoryStore::WriteWaiting() {
    int rc = db_.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    const std::int64_t generation = journal_.generation();
    if (generation != 0) rc = PassOverTaken(generation);
    if (rc == SQLITE_OK) rc = writer_->Write(waiting_);
    // The journal's entries this transaction takes are counted in it, so a
    // journal left behind by a crash after the commit is never taken twice.
    if (rc == SQLITE_OK && generation != 0) {
        SqliteStatement count;
        rc = count.Prepare(db_.get(),
                           "INSERT INTO counters(name, value) VALUES ('journal_generation', ?1), "
                           "('journal_taken', ?2) ON CONFLICT(name) DO UPDATE SET value = "
                           "excluded.value");
        if (rc == SQLITE_OK) {
            count.Bind(1, generation);
            count.Bind(2, journalBase_ + static_cast<std::int64_t>(journaled_));
            rc = count.Step();
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
    }
    if (rc == SQLITE_OK) rc = db_.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        db_.Exec("ROLLBACK");
        return rc;
    }
    waiting_.clear();
    if (generation != 0) journal_.Remove();
    journaled_ = 0;
    journalBase_ = 0;
    return SQLITE_OK;
}

int HistoryStore::PassOverTaken(std::int64_t generation) {
    SqliteStatement taken;
    int rc = taken.Prepare(db_.get(),
                           "SELECT (SELECT value FROM counters WHERE name = 'journal_generation'), "
                           "(SELECT value FROM counters WHERE name = 'journal_taken')");
    if (rc != SQLITE_OK) return rc;
    rc = taken.Step();
    if (rc != SQLITE_ROW) return rc;
    if (taken.IsNull(0) || taken.Int(0) != generation) return SQLITE_OK;
    const std::int64_t already = taken.Int(1) - journalBase_;
    if (already <= 0) return SQLITE_OK;
    // Committed before: they leave the queue (and stay counted as taken).
    const std::size_t pass = std::min(journaled_, static_cast<std::size_t>(already));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(pass));
    journaled_ -= pass;
    journalBase_ += static_cast<std::int64_t>(pass);
    return SQLITE_OK;
}

std::string HistoryStore::LoadJournal() {
    if (journalLoaded_) return std::string();
    journalLoaded_ = true;
    std::string why;
    std::vector<HistoryEntry> kept = journal_.Load(why);
    if (!why.empty())
        return "Record history: the entries kept while it waited cannot be read (" + why + ")";
    journaled_ = kept.size();
    waiting_.insert(waiting_.begin(), std::make_move_iterator(kept.begin()),
                    std::make_move_iterator(kept.end()));
    if (journal_.damagedLines() == 0) return std::string();
    return "Record history: " + std::to_string(journal_.damagedLines()) + " damaged lines of " +
           journal_.path() + " passed over";
}

std::string HistoryStore::KeepWaiting(const std::string& reason) {
    std::string why;
    const bool journaled =
        journaled_ == waiting_.size() ||
        journal_.Append(
            std::vector<HistoryEntry>(waiting_.begin() + static_cast<std::ptrdiff_t>(journaled_),
                                      waiting_.end()),
            why);
    if (journaled) journaled_ = waiting_.size();
    const bool first = !failing_;
    failing_ = true;
    if (!first && journaled) {
        if (!journalFailing_) return std::string();
        journalFailing_ = false;
        return "Record history: the " + std::to_string(waiting_.size()) +
               " entries waiting are "
               "kept in " +
               journal_.path() + " now";
    }
    if (!first) {
        if (journalFailing_) return std::string();
        journalFailing_ = true;
        return "Record history: " + why + "; " + std::to_string(waiting_.size() - journaled_) +
               " entries kept in memory only";
    }
    journalFailing_ = !journaled;
    return "Record history cannot be stored (" + reason + "); " + std::to_string(waiting_.size()) +
           (journaled ? " entries kept in " + journal_.path()
                      : " entries kept in memory (" + why + ")") +
           " until it can";
}

std::string HistoryStore::StoreWaiting() {
    std::string notes;
    if (waiting_.empty() && db_.open()) return notes;
    int rc = SQLITE_OK;
    // Written to a file no one finds again, the rows would be gone with the
    // program: it is noticed before each write.
    if (db_.open() && db_.Moved()) {
        rc = Rescue(notes);
        if (rc != SQLITE_OK && db_.open()) {
            AddNote(notes, KeepWaiting(path_ +
                                       " was deleted while in use and cannot be made "
                                       "again: " +
                                       db_.ErrorText(rc)));
            return notes;
        }
    }
    // A damaged file found on the way (at opening or while writing) is moved
    // aside once, and the write tried again in a new file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = db_.open() ? SQLITE_OK : OpenFile();
        if (rc == SQLITE_OK && !waiting_.empty()) rc = WriteWaiting();
        if (!IsDamaged(rc) || attempt == 1) break;
        AddNote(notes, MoveAside());
    }
    AddNote(notes, sideNotes_);
    sideNotes_.clear();
    if (rc == SQLITE_OK) {
        if (failing_) AddNote(notes, "Record history stored again");
        failing_ = false;
        journalFailing_ = false;
        return notes;
    }
    std::string reason = db_.ErrorText(rc);
    if (!db_.open() && rc == SQLITE_CANTOPEN) reason = "cannot open " + path_;
    if (!db_.open() && rc == SQLITE_READONLY) reason = path_ + " is read-only";
    // Opened again at the next try: the file may have been made writable,
    // replaced, or its folder mounted meanwhile.
    CloseFile();
    AddNote(notes, KeepWaiting(reason));
    return notes;
}

std::string HistoryStore::Store(std::vector<HistoryEntry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string notes = LoadJournal();
    waiting_.insert(waiting_.end(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
    AddNote(notes, StoreWaiting());
    return notes;
}

std::string HistoryStore::Retry() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string notes = LoadJournal();
    if (!waiting_.empty()) AddNote(notes, StoreWaiting());
    return notes;
}

void HistoryStore::SetMaxPageCount(std::int64_t pages) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.maxPageCount = pages;
}

std::size_t HistoryStore::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

bool HistoryStore::JournalWaits() const {
    struct stat st;
    return lstat(journal_.path().c_str(), &st) == 0;
}

std::size_t HistoryStore::Unjournaled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() - std::min(journaled_, waiting_.size());
}

std::int64_t HistoryStore::LastSequence() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_.open() && OpenFile() != SQLITE_OK) return 0;
    SqliteStatement query;
    if (query.Prepare(db_.get(), "SELECT value FROM counters WHERE name = 'last_sequence'") !=
            SQLITE_OK ||
        query.Step() != SQLITE_ROW)
        return 0;
    return query.Int(0);
}

StationIdentity HistoryStore::Identity() {
    std::lock_guard<std::mutex> lock(mutex_);
    StationIdentity identity;
    if (!db_.open() && OpenFile() != SQLITE_OK) return identity;
    if (ReadStationIdentity(db_, identity.id, identity.formerKey, identity.formerThrough) !=
        SQLITE_OK)
        identity.id.clear();
    return identity;
}

template <class Row>
std::vector<Row> HistoryStore::RowsAfter(const std::string& select,
                                         Row (*read)(const SqliteStatement&), std::int64_t sequence,
                                         std::size_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Row> rows;
    // A reader goes on in the file now under the name (the writer's copy of
    // a deleted file); while the name is empty it reads what it has.
    struct stat st;
    if (db_.open() && db_.Moved() && lstat(path_.c_str(), &st) == 0) CloseFile();
    if (!db_.open() && OpenFile() != SQLITE_OK) return rows;
    SqliteStatement query;
    if (query.Prepare(db_.get(), select + " WHERE seq > ?1 ORDER BY seq LIMIT ?2") != SQLITE_OK)
        return rows;
    query.Bind(1, sequence);
    query.Bind(2, static_cast<std::int64_t>(limit));
    while (query.Step() == SQLITE_ROW) rows.push_back(read(query));
    return rows;
}

std::vector<HistoryRecord> HistoryStore::RecordsAfter(std::int64_t sequence, std::size_t limit) {
    return RowsAfter(std::string("SELECT ") + kRecordColumns + " FROM records", &ReadRecord,
                     sequence, limit);
}

std::vector<HistoryEvent> HistoryStore::EventsAfter(std::int64_t sequence, std::size_t limit) {
    return RowsAfter(std::string("SELECT ") + kEventColumns + " FROM events", &ReadEvent, sequence,
                     limit);
}

}  // namespace history
