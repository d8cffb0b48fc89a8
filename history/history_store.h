// The station's own history database: every record and batch event kept in
// an SQLite file (WAL, one transaction per call), read back in sequence by
// a sender. The file is opened on first use, never at start.
//
// What cannot be stored now (the file is locked by another program, the disk
// is full, the file or its folder is read-only) waits, in order, in memory
// and in a synced journal beside the file (history/history_journal.h), and
// goes in first with the next call or Retry, also after a crash: the next
// program takes the journal in at its first call. A damaged file, and
// anything under the name this program cannot use as its history (no plain
// file, another program's database, tables it cannot read), is moved aside
// (kept, renamed with the time; a link is renamed, never followed) and a new
// one started. A file deleted
// (or replaced) while open is noticed at the next store: what the open
// connection still holds is copied into a new file at the same place, and
// writing goes on there. A file found elsewhere than it was last opened
// (copied to another PC) takes a new station identity. Each change of
// state comes back once as a note for the message pane; nothing here blocks
// longer than the busy timeout. Safe to call from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "history/history_journal.h"
#include "history/history_record.h"
#include "history/history_writer.h"
#include "history/sqlite_handle.h"

namespace history {

struct HistoryStoreOptions {
    // How long a write waits for another connection's lock before the
    // entries are kept for later: short, since the capture waits meanwhile.
    int busyTimeoutMs = 200;
    // Pages the file may grow to; 0 leaves SQLite's own limit. A test sets
    // a small one to make the database "full".
    std::int64_t maxPageCount = 0;
    // Whether this store checks where the file lies (the station's own
    // writer does; a sender's reader leaves it to the writer, whose note
    // reaches the pane): a copied file takes a new identity
    // (history/station_identity.h).
    bool checksPlace = true;
};

class HistoryStore : public HistorySource {
  public:
    explicit HistoryStore(std::string path, HistoryStoreOptions options = {});
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Adds entries after those that wait and stores them all, in order, in
    // one transaction (committed when this returns, if it could be). Returns
    // a note for the pane when the state changed (it failed, a damaged file
    // was moved aside, or it works again), else an empty text. With no
    // entries and nothing waiting it only opens the file.
    std::string Store(std::vector<HistoryEntry> entries);
    // Stores what waits, if anything; the note as for Store.
    std::string Retry();
    // Entries not stored yet.
    std::size_t Waiting() const;
    // Whether a journal lies beside the file (left by a crash, or by this
    // program while the file refuses): a first Retry takes it in.
    bool JournalWaits() const;
    // Of those, the ones the journal could not take either: kept in memory
    // only, gone if the program ends now.
    std::size_t Unjournaled() const;
    // The sequence of the last row stored (the file's counter); 0 when the
    // file cannot be read.
    std::int64_t LastSequence();

    // HistorySource: the station's identity, kept in the file (opened for
    // it when not open).
    StationIdentity Identity() override;
    // HistorySource: what was stored after sequence, oldest first.
    std::vector<HistoryRecord> RecordsAfter(std::int64_t sequence, std::size_t limit) override;
    std::vector<HistoryEvent> EventsAfter(std::int64_t sequence, std::size_t limit) override;

    const std::string& path() const { return path_; }
    // The page limit of the next opening (a test lifts the "full disk").
    void SetMaxPageCount(std::int64_t pages);

  private:
    // Opens, configures and migrates the file when not open; SQLITE_OK or
    // the code. A damaged file is moved aside and a new one opened.
    int EnsureOpen();
    int OpenFile();
    void CloseFile();
    // Writes what waits, passing over journal entries the database says it
    // took already; SQLITE_OK or the code (everything still waits).
    int WriteWaiting();
    // Takes the journal a crash left in at the first call, before anything
    // newer; the pane's note when lines were passed over.
    std::string LoadJournal();
    // Drops from the front of waiting_ the journal's entries the database
    // counts as taken (a crash came between a commit and the journal's
    // removal). Inside the write's transaction.
    int PassOverTaken(std::int64_t generation);
    // What waits after a failed write goes to the journal too; the pane's
    // note the first time.
    std::string KeepWaiting(const std::string& reason);
    // Closes the damaged file and moves it (with its journal) aside; the
    // pane's note.
    std::string MoveAside();
    // The open file lost its name: its content is copied from the open
    // connection into a new file put at the same place (whatever took the
    // name meanwhile is set aside), which is then opened. SQLITE_OK or the
    // code (the old connection then stays open: it alone holds the rows).
    int Rescue(std::string& notes);
    // Writes what waits, with one new start after a damaged file; the notes
    // of what changed.
    std::string StoreWaiting();
    // The rows of select (a table's columns) after sequence, oldest first.
    template <class Row>
    std::vector<Row> RowsAfter(const std::string& select, Row (*read)(const SqliteStatement&),
                               std::int64_t sequence, std::size_t limit);

    const std::string path_;
    HistoryStoreOptions options_;
    mutable std::mutex mutex_;
    SqliteConnection db_;
    // Its statements go before the connection closes.
    std::unique_ptr<HistoryWriter> writer_;
    std::vector<HistoryEntry> waiting_;
    bool failing_ = false;
    HistoryJournal journal_;
    bool journalLoaded_ = false;
    bool journalFailing_ = false;
    // The first journaled_ entries of waiting_ are the journal's entries
    // from journalBase_ on (those before were taken and passed over).
    std::size_t journaled_ = 0;
    std::int64_t journalBase_ = 0;
    // Why OpenFile found the file unusable ("" for a damaged one).
    std::string unusable_;
    // Notes of OpenFile's for the pane (a log or index set aside).
    std::string sideNotes_;
    // The next opening finds the file the program itself made anew.
    bool madeAnew_ = false;
};

// The file name a damaged database is moved to: path plus ".damaged-" and
// the local time as yyyymmdd-hhmmss.
std::string DamagedName(const std::string& path, const std::tm& local);
// The same with another word for why it was set aside: path plus "." and
// the word and "-" and the local time.
std::string AsideName(const std::string& path, const char* why, const std::tm& local);

}  // namespace history
