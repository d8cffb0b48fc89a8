// The station's store: sequences shared by records and events and never
// given twice, every field kept, and each way the file can refuse a write
// (damaged, locked, full, not a file) reported once with the records kept
// in order until it takes them.
#include "history/history_store.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "history/history_journal.h"
#include "history/history_schema.h"
#include "history/station_history.h"
#include "tests/history/history_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

namespace {

using history::HistoryEntry;
using history::HistoryStore;
using historytest::Entries;
using historytest::Quantities;
using historytest::QueryInt;
using historytest::Record;
using historytest::Sequences;

std::vector<std::string> Glob(const std::string& pattern) {
    std::vector<std::string> found;
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) found.push_back(g.gl_pathv[i]);
    globfree(&g);
    return found;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HistoryEvent Event(HistoryEvent::Kind kind, const std::string& batch) {
    HistoryEvent e;
    e.kind = kind;
    e.batch = batch;
    e.station = "st1";
    e.recordedAt = "2026-12-13 08:00:00";
    return e;
}

void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    tallytest::TempFolder folder{"tallydesk-history"};
    std::string path = folder / "history.sqlite";
};

TEST_F(HistoryStoreTest, RecordsAndEventsShareOneSequenceThatIsNeverGivenTwice) {
    std::int64_t base = 0;
    {
        HistoryStore store(path);
        std::vector<HistoryEntry> fetch = Entries({Record("2026-12-13 08:00:01", 10)});
        fetch.insert(fetch.begin(), Event(HistoryEvent::Kind::kBatchStart, "B1"));
        EXPECT_EQ(store.Store(std::move(fetch)), "");
        EXPECT_EQ(store.Store(Entries(
                      {Record("2026-12-13 08:00:02", 20), Record("2026-12-13 08:00:03", 30)})),
                  "");
        EXPECT_EQ(store.Store({Event(HistoryEvent::Kind::kBatchEnd, "B1")}), "");

        const std::vector<HistoryEvent> events = store.EventsAfter(0, 100);
        ASSERT_EQ(events.size(), 2u);
        // A new file numbers from the clock, above any earlier file's rows.
        base = events[0].sequence - 1;
        EXPECT_GT(base, 1700000000LL * 1000000);
        EXPECT_EQ(Sequences(store.RecordsAfter(0, 100)),
                  (std::vector<std::int64_t>{base + 2, base + 3, base + 4}));
        EXPECT_EQ(Quantities(store.RecordsAfter(base + 2, 1)), (std::vector<int>{20}));
        EXPECT_EQ(events[1].sequence, base + 5);
        EXPECT_EQ(events[1].kind, HistoryEvent::Kind::kBatchEnd);
        EXPECT_TRUE(store.EventsAfter(base + 5, 100).empty());
    }
    EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), history::kSchemaVersion);
    // Rows removed by hand: a receiver that holds 5 must still see the next
    // record as new, so its sequence follows the last one ever given.
    history::SqliteConnection other;
    ASSERT_EQ(other.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(other.Exec("DELETE FROM records; DELETE FROM events;"), SQLITE_OK);
    other.Close();
    HistoryStore reopened(path);
    EXPECT_EQ(reopened.Store(Entries({Record("2026-12-13 09:00:00", 40)})), "");
    EXPECT_EQ(Sequences(reopened.RecordsAfter(0, 10)), (std::vector<std::int64_t>{base + 6}));
}

TEST_F(HistoryStoreTest, EveryFieldComesBackAsStored) {
    HistoryRecord r = Record("2026-12-13 23:59:59", -7, "B,\"07\"", "Zoë", "Cust 'x'");
    r.recordNumber = 2147483647;
    r.quantityText = "10012";
    r.runningSum = -2147483647 - 1;
    r.boxCount = "12";
    r.boxNum = "7";
    r.recordedAtUtc = 1797206399;
    r.testRecord = true;
    r.specialMerge = true;
    r.captureId = 1797206000123;
    HistoryStore store(path);
    ASSERT_EQ(store.Store(Entries({r})), "");
    const std::vector<HistoryRecord> back = store.RecordsAfter(0, 1);
    ASSERT_EQ(back.size(), 1u);
    const HistoryRecord& b = back[0];
    EXPECT_EQ(b.station, r.station);
    EXPECT_EQ(b.recordNumber, r.recordNumber);
    EXPECT_EQ(b.quantity, r.quantity);
    EXPECT_EQ(b.quantityText, r.quantityText);
    EXPECT_EQ(b.runningSum, r.runningSum);
    EXPECT_EQ(b.operatorName, r.operatorName);
    EXPECT_EQ(b.customer, r.customer);
    EXPECT_EQ(b.batch, r.batch);
    EXPECT_EQ(b.boxCount, r.boxCount);
    EXPECT_EQ(b.boxNum, r.boxNum);
    EXPECT_EQ(b.recordedAt, r.recordedAt);
    EXPECT_EQ(b.recordedAtUtc, r.recordedAtUtc);
    EXPECT_TRUE(b.testRecord);
    EXPECT_TRUE(b.specialMerge);
    EXPECT_EQ(b.captureId, r.captureId);
}

// A sender reads while fetches are stored from another thread: it sees
// every record once, in order, never a half-written fetch.
TEST_F(HistoryStoreTest, ASenderReadingWhileFetchesAreStoredSeesEachRecordOnceInOrder) {
    HistoryStore store(path);
    constexpr int kFetches = 40, kPerFetch = 50;
    std::thread writer([&] {
        for (int f = 0; f < kFetches; ++f) {
            std::vector<HistoryRecord> fetch;
            for (int i = 0; i < kPerFetch; ++i)
                fetch.push_back(Record("2026-12-13 08:00:00", f * kPerFetch + i));
            EXPECT_EQ(store.Store(Entries(fetch)), "");
        }
    });
    std::vector<HistoryRecord> seen;
    while (seen.size() < static_cast<std::size_t>(kFetches * kPerFetch)) {
        const std::vector<HistoryRecord> more =
            store.RecordsAfter(seen.empty() ? 0 : seen.back().sequence, 64);
        seen.insert(seen.end(), more.begin(), more.end());
        // Whole fetches only: what is seen ends at a fetch's end unless the
        // read stopped at its limit.
        if (more.size() < 64) {
            EXPECT_EQ(seen.size() % kPerFetch, 0u);
        }
        std::this_thread::yield();
    }
    writer.join();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].quantity, static_cast<int>(i));
        ASSERT_EQ(seen[i].sequence, seen[0].sequence + static_cast<std::int64_t>(i));
    }
}

// A file that is no database, or one whose pages are garbage, is kept under
// another name and a new database takes the records.
TEST_F(HistoryStoreTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
    std::string damagedPages;
    std::int64_t damagedSequence = 0;
    {
        HistoryStore store(path);
        ASSERT_EQ(store.Store(Entries({Record("2026-12-13 08:00:00", 1)})), "");
        damagedSequence = store.RecordsAfter(0, 1).at(0).sequence;
    }
    {
        // A sound header, then every page after the first overwritten.
        std::string bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 4096u);
        for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = '\x5a';
        damagedPages = bytes.substr(0, 100) + std::string(bytes.size() - 100, '\x5a');
    }
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"text", "these are not the droids\n"},
        {"garbage pages", damagedPages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tallytest::TempFolder dir{"tallydesk-damaged"};
        const std::string file = dir.WriteFile("history.sqlite", c.content);
        HistoryStore store(file);
        const std::string note = store.Store(Entries({Record("2026-12-13 09:00:00", 5)}));
        EXPECT_NE(note.find("damaged"), std::string::npos) << note;
        const std::vector<std::string> aside = Glob(file + ".damaged-*");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadAll(aside[0]), c.content);
        const std::vector<HistoryRecord> stored = store.RecordsAfter(0, 10);
        EXPECT_EQ(Quantities(stored), (std::vector<int>{5}));
        // The new file numbers above the damaged one, so a site holding the
        // damaged file's rows takes the new ones as new.
        EXPECT_GT(stored.at(0).sequence, damagedSequence);
        EXPECT_EQ(store.Waiting(), 0u);
    }
}

// Another program holds the file locked: the fetches wait in memory, the pane
// hears it once, and they go in, in order, once the lock is gone.
TEST_F(HistoryStoreTest, ALockedFileKeepsRecordsInOrderUntilItIsFree) {
    {
        HistoryStore first(path);
        ASSERT_EQ(first.Store(Entries({Record("2026-12-13 08:00:00", 1)})), "");
    }
    // The other program holds the file in exclusive locking mode from
    // before the store opens it, or holds the write lock of a transaction.
    for (const char* lock : {"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;",
                             "BEGIN IMMEDIATE; DELETE FROM counters WHERE 0;"}) {
        SCOPED_TRACE(lock);
        history::SqliteConnection other;
        ASSERT_EQ(other.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
        ASSERT_EQ(other.Exec(lock), SQLITE_OK);
        HistoryStore store(path, history::HistoryStoreOptions{50, 0});
        const std::string first = store.Store(Entries({Record("2026-12-13 08:00:01", 2)}));
        EXPECT_NE(first.find("cannot be stored"), std::string::npos) << first;
        EXPECT_EQ(store.Store(Entries(
                      {Record("2026-12-13 08:00:02", 3), Record("2026-12-13 08:00:03", 4)})),
                  "");
        EXPECT_EQ(store.Retry(), "");
        EXPECT_EQ(store.Waiting(), 3u);
        other.Exec("COMMIT");
        other.Close();
        EXPECT_EQ(store.Retry(), "Record history stored again");
        EXPECT_EQ(store.Waiting(), 0u);
    }
    HistoryStore store(path);
    EXPECT_EQ(Quantities(store.RecordsAfter(0, 100)), (std::vector<int>{1, 2, 3, 4, 2, 3, 4}));
    const std::vector<std::int64_t> sequences = Sequences(store.RecordsAfter(0, 100));
    ASSERT_EQ(sequences.size(), 7u);
    for (std::size_t i = 1; i < sequences.size(); ++i)
        EXPECT_EQ(sequences[i], sequences[0] + static_cast<std::int64_t>(i));
}

// A full disk: a real one where a small file system can be mounted (as
// root), else a database limited to a few pages.
class FullDisk {
  public:
    explicit FullDisk(const std::string& folder) : mount_(folder + "/small") {
        mkdir(mount_.c_str(), 0700);
        if (geteuid() == 0 && mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=400k") == 0) {
            mounted_ = true;
            // Room for the database's first pages and little more.
            std::ofstream filler(mount_ + "/filler", std::ios::binary);
            filler << std::string(300 * 1024, 'f');
        }
    }
    ~FullDisk() {
        if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    }
    std::string path() const { return mount_ + "/history.sqlite"; }
    history::HistoryStoreOptions options() const {
        return history::HistoryStoreOptions{50, mounted_ ? 0 : 12};
    }
    void MakeRoom(HistoryStore& store) {
        if (mounted_)
            unlink((mount_ + "/filler").c_str());
        else
            store.SetMaxPageCount(0);
    }

  private:
    std::string mount_;
    bool mounted_ = false;
};

TEST_F(HistoryStoreTest, AFullDiskKeepsRecordsUntilThereIsRoomAgain) {
    FullDisk disk(folder.path());
    HistoryStore store(disk.path(), disk.options());
    // Fetches of 200 records each until one cannot be stored.
    std::string note;
    int fetches = 0;
    for (; fetches < 200 && note.empty(); ++fetches) {
        std::vector<HistoryRecord> fetch;
        for (int i = 0; i < 200; ++i)
            fetch.push_back(
                Record("2026-12-13 10:00:00", fetches * 200 + i, "B" + std::to_string(i)));
        note = store.Store(Entries(fetch));
    }
    ASSERT_NE(note.find("cannot be stored"), std::string::npos) << note;
    EXPECT_NE(note.find("full"), std::string::npos) << note;
    EXPECT_EQ(store.Waiting(), 200u);
    disk.MakeRoom(store);
    EXPECT_EQ(store.Retry(), "Record history stored again");
    const std::vector<HistoryRecord> all = store.RecordsAfter(0, 1000000);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(fetches) * 200);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].quantity, static_cast<int>(i));
}

// A database file, or its folder, made read-only: kept in memory until the
// modes allow writing again.
TEST_F(HistoryStoreTest, AReadOnlyFileOrFolderKeepsRecordsUntilItIsWritable) {
    if (RanUnprivileged()) return;
    const struct {
        const char* what;
        bool folderReadOnly;
    } cases[] = {{"file", false}, {"folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tallytest::TempFolder dir{"tallydesk-readonly"};
        const std::string file = dir / "history.sqlite";
        if (!c.folderReadOnly) {
            HistoryStore first(file);
            ASSERT_EQ(first.Store(Entries({Record("2026-12-13 08:00:00", 1)})), "");
            unlink((file + "-wal").c_str());
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        } else {
            ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        }
        HistoryStore store(file);
        const std::string note = store.Store(Entries({Record("2026-12-13 08:00:01", 2)}));
        EXPECT_NE(note.find("cannot be stored"), std::string::npos) << note;
        EXPECT_EQ(store.Store(Entries({Record("2026-12-13 08:00:02", 3)})), "");
        EXPECT_EQ(store.Waiting(), 2u);
        chmod(dir.path().c_str(), 0700);
        chmod(file.c_str(), 0600);
        EXPECT_EQ(store.Retry(), "Record history stored again");
        const std::vector<int> stored = Quantities(store.RecordsAfter(0, 10));
        EXPECT_EQ(stored,
                  c.folderReadOnly ? std::vector<int>({2, 3}) : std::vector<int>({1, 2, 3}));
    }
}

// Whatever lies under the name that is not this program's database (a FIFO
// would block the first read forever, a link leads to a file that is not
// ours, another program's database or tables this one cannot read) is set
// aside under another name, the entry itself renamed and a link's target
// left as it was; the pane hears it once and a new file takes the records.
// A log or index that is no plain file is set aside on its own.
TEST_F(HistoryStoreTest, WhatIsNotItsOwnDatabaseIsSetAsideAndANewOneStarted) {
    const std::string target = folder.WriteFile("target", "someone else's bytes\n");
    const auto sqlite = [](const std::string& file, const char* sql) {
        history::SqliteConnection db;
        return db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) == SQLITE_OK &&
               db.Exec(sql) == SQLITE_OK;
    };
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        const char* aside;  // what the set-aside entry is named after
        const char* note;
    } cases[] = {
        {"fifo", [](const std::string& f) { return mkfifo(f.c_str(), 0600) == 0; }, "",
         "is no plain file"},
        {"folder", [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0; }, "",
         "is no plain file"},
        {"link", [&](const std::string& f) { return symlink(target.c_str(), f.c_str()) == 0; }, "",
         "is no plain file"},
        {"dangling link", [](const std::string& f) { return symlink("/nowhere", f.c_str()) == 0; },
         "", "is no plain file"},
        {"another program's database",
         [&](const std::string& f) { return sqlite(f, "CREATE TABLE accounts(id, owner)"); }, "",
         "is another program's database"},
        {"its version without its tables",
         [&](const std::string& f) { return sqlite(f, "PRAGMA user_version = 1"); }, "",
         "has tables this program cannot read"},
        {"index a link",
         [&](const std::string& f) {
             {
                 HistoryStore own(f);
                 if (!own.Store(Entries({Record("2026-12-13 07:00:00", 9)})).empty()) return false;
             }
             unlink((f + "-shm").c_str());
             return symlink(target.c_str(), (f + "-shm").c_str()) == 0;
         },
         "-shm", "-shm was no plain file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tallytest::TempFolder dir{"tallydesk-unusable"};
        const std::string file = dir / "history.sqlite";
        ASSERT_TRUE(c.make(file));
        struct stat before;
        ASSERT_EQ(lstat((file + c.aside).c_str(), &before), 0);

        HistoryStore store(file);
        const std::string note = store.Store(Entries({Record("2026-12-13 08:00:00", 1)}));
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
        EXPECT_NE(note.find("kept as"), std::string::npos) << note;
        EXPECT_EQ(store.Store(Entries({Record("2026-12-13 08:00:01", 2)})), "");
        EXPECT_EQ(store.Waiting(), 0u);
        const std::vector<std::string> aside = Glob(file + c.aside + ".unusable-*");
        ASSERT_EQ(aside.size(), 1u);
        struct stat after;
        ASSERT_EQ(lstat(aside[0].c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadAll(target), "someone else's bytes\n");
        const std::vector<int> kept = Quantities(HistoryStore(file).RecordsAfter(0, 10));
        EXPECT_EQ(kept.back(), 2);
    }
}

// The file deleted (with or without its log) or replaced while the program
// has it open: noticed at the next store, said once, and a new file at the
// same place holds every row the old one held and the new ones, numbered on
// without a gap; a reader of its own (the site's sender) goes on in it.
TEST_F(HistoryStoreTest, AFileDeletedWhileOpenIsMadeAgainWithEverythingItHeld) {
    const struct {
        const char* what;
        std::vector<const char*> removed;
        const char* putInItsPlace;
        const char* note;
    } cases[] = {
        {"file", {""}, nullptr, "was deleted while in use"},
        {"file, log and index", {"", "-wal", "-shm"}, nullptr, "was deleted while in use"},
        {"replaced", {""}, "not a history\n", "was replaced while in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tallytest::TempFolder dir{"tallydesk-deleted"};
        const std::string file = dir / "history.sqlite";
        HistoryStore store(file);
        HistoryStore reader(file);
        ASSERT_EQ(store.Store(Entries(
                      {Record("2026-12-13 08:00:00", 1), Record("2026-12-13 08:00:01", 2)})),
                  "");
        ASSERT_EQ(reader.RecordsAfter(0, 10).size(), 2u);
        for (const char* suffix : c.removed) ASSERT_EQ(unlink((file + suffix).c_str()), 0);
        if (c.putInItsPlace != nullptr) dir.WriteFile("history.sqlite", c.putInItsPlace);

        const std::string note = store.Store(Entries({Record("2026-12-13 08:00:02", 3)}));
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
        EXPECT_NE(note.find("holds everything it held"), std::string::npos) << note;
        EXPECT_EQ(store.Store(Entries({Record("2026-12-13 08:00:03", 4)})), "");
        EXPECT_EQ(store.Waiting(), 0u);
        if (c.putInItsPlace != nullptr) {
            const std::vector<std::string> found = Glob(file + ".found-*");
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(ReadAll(found[0]), c.putInItsPlace);
        }
        EXPECT_EQ(Quantities(reader.RecordsAfter(0, 10)), (std::vector<int>{1, 2, 3, 4}));
        HistoryStore again(file);
        const std::vector<std::int64_t> sequences = Sequences(again.RecordsAfter(0, 10));
        ASSERT_EQ(sequences.size(), 4u);
        EXPECT_EQ(sequences[3], sequences[0] + 3);
    }
}

// The history locked by another program while a fetch comes, and the
// program killed: the records it kept are in a synced journal beside the
// history, and the next start takes every one in, in order, with every
// byte of every field. A kill after that commit but before the journal was
// removed leaves it behind; the start after takes none of it twice.
TEST_F(HistoryStoreTest, RecordsWaitingWhenTheProgramIsKilledAreTakenInOnceAtTheNextStart) {
    {
        HistoryStore first(path);
        ASSERT_EQ(first.Store(Entries({Record("2026-12-13 08:00:00", 1)})), "");
    }
    HistoryRecord odd = Record("2026-12-13 08:00:01", 2);
    odd.operatorName = "ann\tO'Neil\n\\x\r";
    odd.customer = std::string("c\0d", 3);
    history::SqliteConnection other;
    ASSERT_EQ(other.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; DELETE FROM counters WHERE 0;"), SQLITE_OK);
    const pid_t child = fork();
    if (child == 0) {
        HistoryStore killed(path, history::HistoryStoreOptions{20, 0});
        const bool kept = killed.Store(Entries({odd, Record("2026-12-13 08:00:02", 3)}))
                              .find(".waiting until it can") != std::string::npos;
        killed.Store(Entries({Record("2026-12-13 08:00:03", 4)}));
        if (kept) kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the pane did not name the journal";
    other.Exec("COMMIT");
    other.Close();
    const std::string journal = ReadAll(path + ".waiting");
    ASSERT_FALSE(journal.empty());

    for (const char* start : {"next start", "start with the journal left behind"}) {
        SCOPED_TRACE(start);
        HistoryStore next(path);
        history::StationHistory station(next, "st1");
        EXPECT_EQ(station.Retry(), "");
        EXPECT_EQ(next.Waiting(), 0u);
        EXPECT_NE(access((path + ".waiting").c_str(), F_OK), 0);
        const std::vector<HistoryRecord> stored = next.RecordsAfter(0, 10);
        EXPECT_EQ(Quantities(stored), (std::vector<int>{1, 2, 3, 4}));
        ASSERT_EQ(stored.size(), 4u);
        EXPECT_EQ(stored[1].operatorName, odd.operatorName);
        EXPECT_EQ(stored[1].customer, odd.customer);
        WriteAll(path + ".waiting", journal);
    }
}

// A line torn by a crash in the middle of its append, or altered, fails its
// check and is passed over (the pane says how many); the others go in.
TEST_F(HistoryStoreTest, ATornOrAlteredJournalLineIsPassedOver) {
    history::HistoryJournal journal(path + ".waiting");
    std::string why;
    journal.Load(why);
    ASSERT_TRUE(
        journal.Append(Entries({Record("2026-12-13 08:00:00", 1), Record("2026-12-13 08:00:01", 2),
                                Record("2026-12-13 08:00:02", 3)}),
                       why))
        << why;
    std::string text = ReadAll(path + ".waiting");
    text[text.find("\t2\t") + 1] = '7';  // the second record's quantity altered
    text.resize(text.size() - 5);        // the third torn
    WriteAll(path + ".waiting", text);
    HistoryStore store(path);
    const std::string note = store.Retry();
    EXPECT_NE(note.find("2 damaged lines"), std::string::npos) << note;
    EXPECT_EQ(Quantities(store.RecordsAfter(0, 10)), (std::vector<int>{1}));
}

// A journal append the disk has no room for leaves the file as it was, so
// the entries, appended again once there is room, are in it once.
TEST_F(HistoryStoreTest, AJournalAppendThatDoesNotFitLeavesNoPartOfItBehind) {
    const std::string small = folder / "small";
    mkdir(small.c_str(), 0700);
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system needs root";
    history::HistoryJournal journal(small + "/history.sqlite.waiting");
    std::string why;
    journal.Load(why);
    std::vector<HistoryRecord> many(3000, Record("2026-12-13 08:00:00", 7));
    std::vector<HistoryRecord> one(1, Record("2026-12-13 08:00:01", 8));
    EXPECT_TRUE(journal.Append(Entries(one), why)) << why;
    EXPECT_FALSE(journal.Append(Entries(many), why));
    EXPECT_NE(why.find("No space"), std::string::npos) << why;
    EXPECT_TRUE(journal.Append(Entries(one), why)) << why;
    history::HistoryJournal again(journal.path());
    const std::vector<HistoryEntry> kept = again.Load(why);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(again.damagedLines(), 0u);
    umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
