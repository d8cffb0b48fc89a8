// The station's identity in its history file: made once, kept, different
// for every file; a file of the version before identities gets one and
// remembers the host name its rows went to the site under.
#include "history/station_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "history/history_store.h"
#include "history/sqlite_handle.h"
#include "tests/history/history_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using history::HistoryStore;
using historytest::Entries;
using historytest::Record;

class StationIdentityTest : public ::testing::Test {
  protected:
    tallytest::TempFolder folder{"tallydesk-identity"};
    std::string path = folder / "history.sqlite";
};

TEST_F(StationIdentityTest, AFileMakesItsIdentifierOnceAndKeepsIt) {
    std::string id;
    {
        HistoryStore store(path);
        id = store.Identity().id;
        EXPECT_TRUE(std::regex_match(
            id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
        EXPECT_EQ(store.Store(Entries({Record("2026-12-13 08:00:01", 10)})), "");
        EXPECT_EQ(store.Identity().formerKey, "");
    }
    EXPECT_EQ(HistoryStore(path).Identity().id, id);
    // Another file, as on another PC: another identifier.
    EXPECT_NE(HistoryStore(folder / "other.sqlite").Identity().id, id);
    std::set<std::string> drawn;
    for (int i = 0; i < 1000; ++i) drawn.insert(history::NewStationId());
    EXPECT_EQ(drawn.size(), 1000u);
}

// A file written before stations had identifiers (its rows went to the site
// under the host name): it gets an identifier, and its rows up to then stay
// under their host name at the site; an empty one has nothing to remember.
TEST_F(StationIdentityTest, AFileOfTheVersionBeforeGetsOneAndRemembersItsHostName) {
    for (const bool withRows : {true, false}) {
        SCOPED_TRACE(withRows ? "with rows" : "empty");
        const std::string file = folder / (withRows ? "rows.sqlite" : "empty.sqlite");
        std::int64_t last = 0;
        {
            HistoryStore store(file);
            if (withRows) {
                HistoryRecord older = Record("2026-12-13 08:00:01", 10);
                older.station = "pc-before";
                HistoryRecord newest = Record("2026-12-13 08:00:02", 20);
                newest.station = "pc7";
                EXPECT_EQ(store.Store(Entries({older, newest})), "");
            } else {
                store.Identity();
            }
            last = store.LastSequence();
        }
        history::SqliteConnection db;
        ASSERT_EQ(db.Open(file, SQLITE_OPEN_READWRITE), SQLITE_OK);
        ASSERT_EQ(db.Exec("DROP TABLE station; PRAGMA user_version = 1;"), SQLITE_OK);
        db.Close();

        HistoryStore store(file);
        const StationIdentity identity = store.Identity();
        EXPECT_FALSE(identity.id.empty());
        EXPECT_EQ(identity.formerKey, withRows ? "pc7" : "");
        EXPECT_EQ(identity.formerThrough, withRows ? last : 0);
        EXPECT_EQ(identity.KeyOf(last), withRows ? "pc7" : identity.id);
        EXPECT_EQ(identity.KeyOf(last + 1), identity.id);
        EXPECT_EQ(store.RecordsAfter(0, 10).size(), withRows ? 2u : 0u);
    }
}

// A history file copied (to a second PC, or a backup put back) is known at
// its first opening by lying elsewhere: the copy takes a new identifier and
// says so once; its rows up to then stay under the one they had. The
// original keeps its identity, and a file the store made anew itself (a
// deleted one rescued) is no copy.
TEST_F(StationIdentityTest, ACopiedFileTakesANewIdentityOnItsFirstOpening) {
    const std::string copy = folder / "copy.sqlite";
    std::string id;
    std::int64_t last = 0;
    {
        HistoryStore store(path);
        EXPECT_EQ(store.Store(Entries({Record("2026-12-13 08:00:01", 10)})), "");
        id = store.Identity().id;
        last = store.LastSequence();
    }
    std::filesystem::copy_file(path, copy);

    HistoryStore copied(copy);
    const std::string note = copied.Store(Entries({Record("2026-12-13 08:00:02", 20)}));
    const StationIdentity renewed = copied.Identity();
    EXPECT_NE(renewed.id, id);
    EXPECT_FALSE(renewed.id.empty());
    EXPECT_EQ(note, "Record history file " + copy +
                        " is a copy of a station's history (it lay elsewhere when last used); "
                        "this station takes the new identity " +
                        renewed.id + " for the site");
    EXPECT_EQ(renewed.formerKey, id);
    EXPECT_EQ(renewed.formerThrough, last);
    EXPECT_EQ(copied.Store(Entries({Record("2026-12-13 08:00:03", 30)})), "");
    EXPECT_EQ(HistoryStore(copy).Identity().id, renewed.id);

    HistoryStore original(path);
    EXPECT_EQ(original.Store(Entries({Record("2026-12-13 08:00:04", 40)})), "");
    EXPECT_EQ(original.Identity().id, id);
    // Deleted while open: the store makes the file again, with its identity.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    const std::string rescued = original.Store(Entries({Record("2026-12-13 08:00:05", 50)}));
    EXPECT_EQ(rescued.find("copy"), std::string::npos) << rescued;
    EXPECT_EQ(original.Identity().id, id);
    EXPECT_EQ(HistoryStore(path).Identity().id, id);
}

}  // namespace
