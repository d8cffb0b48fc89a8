// What reaches the site's columns: texts of every kind, the flags and the
// time, and a batch sent twice (a resend after a lost confirmation).
#include "history/site_upload.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "history/site_connection.h"
#include "history/site_schema.h"
#include "tests/history/site_server_test.h"

namespace {

// SiteText keeps valid UTF-8 and puts kBad in place of each byte it cannot take, one per byte
// rather than one per broken sequence: the cut "ab\xE2\x82" gives two kBad, the two-byte overlong
// gives two, the surrogate three and the four bytes past the top code point four.
TEST(SiteText, KeepsUtf8AndReplacesWhatIsNot) {
    const std::string kBad = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII", "B07 box 3", "B07 box 3"},
        {"two, three and four bytes", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9D\x84\x9E",
         "M\xC3\xBCller \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"a Latin-1 byte", "M\xFCller", "M" + kBad + "ller"},
        {"a cut sequence at the end", "ab\xE2\x82", "ab" + kBad + kBad},
        {"an overlong slash", "\xC0\xAF", kBad + kBad},
        {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
        {"NUL", std::string("a\0b", 3), "a" + kBad + "b"},
        {"empty", "", ""},
    };
    // The case's label goes into the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(SiteText(c.in), c.out) << c.what;
}

// Before each test, this fixture opens its own SiteConnection to the test's fresh database and
// makes the schema there. Tests send through Send and check the result with Query, which reads
// over the server's own connection rather than this one.
class SiteUploadTest : public tallytest::SiteServerTest {
  protected:
    void SetUp() override {
        SiteServerTest::SetUp();
        // The base SetUp's skip or failed assertion ends only that function, so without this check
        // a test with no server would go on to connect to an empty site_.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        // The schema is made over this connection, so Connect must succeed first.
        ASSERT_TRUE(site.Connect(site_, why)) << why;
        ASSERT_TRUE(EnsureSiteSchema(site, why)) << why;
    }

    // Sends under the key "st"; conflicts counts the rows the site kept
    // aside.
    bool Send(const std::vector<HistoryRecord>& records, const std::vector<HistoryEvent>& events,
              std::string& why, const StationIdentity& identity = {"st", "", 0}) {
        // SendToSite sets conflicts for this one call rather than adding to it; the conflict
        // test's expected counts 0, 1, 0, 1, 1 over successive sends show this. With the default
        // identity's empty second field and 0, every row goes under "st".
        return SendToSite(site, records, events, identity, conflicts, why);
    }

    SiteConnection site;
    std::int64_t conflicts = 0;
};

// These texts carry quotes, backslashes, braces, commas, a literal NULL, edge spaces, a tab, a
// line break and a non-UTF-8 byte. Each one fills every text field of its own record, recordedAt
// included.
TEST_F(SiteUploadTest, TextsArriveAsTheStationHadThem) {
    const std::string texts[] = {
        "plain",  "",      "with \"quotes\"", "back\\slash",          "{braces},commas", "NULL",
        "  lead", "tab\t", "line\nbreak",     "\xC3\xA4\xE2\x82\xAC", "M\xFCller"};
    std::vector<HistoryRecord> records;
    for (const std::string& text : texts) {
        HistoryRecord r;
        // Sequences 1, 2, 3 and on make each record unique, so the query below finds it by
        // sequence alone.
        r.sequence = static_cast<std::int64_t>(records.size()) + 1;
        r.station = "st";
        r.operatorName = text;
        r.customer = text;
        r.batch = text;
        r.boxCount = text;
        r.boxNum = text;
        r.quantityText = text;
        r.recordedAt = text;
        records.push_back(r);
    }
    std::string why;
    ASSERT_TRUE(Send(records, {}, why)) << why;
    for (const HistoryRecord& r : records) {
        const std::string row = "FROM count_records WHERE sequence = " + std::to_string(r.sequence);
        for (const char* column : {"operator", "customer", "batch", "box_count", "box_num",
                                   "quantity_text", "recorded_local"}) {
            // Every column should read back as SiteText of the station's text, not the raw text,
            // since the Latin-1 entry arrives with its byte replaced.
            EXPECT_EQ(Query(std::string("SELECT ") + column + " " + row), SiteText(r.operatorName))
                << column << " of " << r.sequence;
        }
    }
}

// The record number is the largest int32 and the running sum the smallest, so neither limit may be
// cut on the way to the site.
TEST_F(SiteUploadTest, NumbersFlagsAndTimeArrive) {
    HistoryRecord r;
    r.sequence = 41;
    r.station = "st";
    r.recordNumber = 2147483647;
    r.quantity = 100;
    // This spelling is needed because 2147483648 does not fit in int, and the minus sign would
    // apply only after the literal.
    r.runningSum = -2147483647 - 1;  // a sum that wrapped
    r.recordedAtUtc = 1407664800;    // 2014-08-10 10:00:00 UTC
    r.testRecord = true;
    r.specialMerge = false;
    r.captureId = 7;
    // The copy differs only in sequence and in both flags, so each flag is shown to travel on its
    // own.
    HistoryRecord merged = r;
    merged.sequence = 42;
    merged.testRecord = false;
    merged.specialMerge = true;
    HistoryEvent end;
    end.sequence = 43;
    end.station = "st";
    end.kind = HistoryEvent::Kind::kBatchEnd;
    end.batch = "B07";
    end.records = 12;
    end.cards = 1200;
    end.recordedAtUtc = 1407664860;
    std::string why;
    ASSERT_TRUE(Send({r, merged}, {end}, why)) << why;
    // Booleans print as t and f, and recorded_at is turned back to epoch seconds to match
    // recordedAtUtc exactly.
    EXPECT_EQ(Query("SELECT string_agg(concat_ws('|', sequence, record_number, quantity, "
                    "running_sum, test_record, special_merge, capture_id, "
                    "extract(epoch FROM recorded_at)::bigint), ';' ORDER BY sequence) "
                    "FROM count_records"),
              "41|2147483647|100|-2147483648|t|f|7|1407664800;"
              "42|2147483647|100|-2147483648|f|t|7|1407664800");
    EXPECT_EQ(Query("SELECT concat_ws('|', sequence, kind, batch, records, cards, "
                    "extract(epoch FROM recorded_at)::bigint) FROM batch_events"),
              "43|end|B07|12|1200|1407664860");
    // A held sequence comes back as itself whether the site holds it as an event (43) or as a
    // record (42). A key the site holds nothing under gives 0.
    EXPECT_EQ(SiteHeldSequence(site, "st", 43, why), 43);
    EXPECT_EQ(SiteHeldSequence(site, "st", 42, why), 42);
    EXPECT_EQ(SiteHeldSequence(site, "other", 43, why), 0);
}

// A batch the site stored but whose confirmation was lost comes again: it
// is stored once, and a batch that overlaps it adds only what is new.
TEST_F(SiteUploadTest, ABatchSentAgainIsStoredOnce) {
    // Three records, sequences 1 to 3, each of quantity 100.
    std::vector<HistoryRecord> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].station = "st";
        records[i].sequence = static_cast<std::int64_t>(i) + 1;
        records[i].quantity = 100;
    }
    std::string why;
    ASSERT_TRUE(Send(records, {}, why)) << why;
    // This is the resend after a lost confirmation: the same three rows again.
    ASSERT_TRUE(Send(records, {}, why)) << why;
    // The fourth row copies the third, then takes sequence 4 and quantity 5. Count 4 and sum 3 ×
    // 100 + 5 = 305 show that neither resend added a row.
    records.push_back(records.back());
    records.back().sequence = 4;
    records.back().quantity = 5;
    ASSERT_TRUE(Send(records, {}, why)) << why;
    EXPECT_EQ(Query("SELECT count(*) || ':' || sum(quantity) FROM count_records"), "4:305");
}

// Rows a history sent before it had its identifier stay under the former
// key up to its last sequence; the ones after go under the identifier.
TEST_F(SiteUploadTest, RowsGoUnderTheKeyOfTheirSequence) {
    std::vector<HistoryRecord> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].station = "host7";
        records[i].sequence = static_cast<std::int64_t>(i) + 1;
    }
    HistoryEvent start;
    start.station = "host7";
    start.sequence = 4;
    std::string why;
    // The identity names "host7" as the former key up to sequence 2. So sequences 1 and 2 stay
    // under host7, while 3 and the event at 4 go under 4f3c; the station column reads host7 on
    // every row.
    ASSERT_TRUE(Send(records, {start}, why, {"4f3c", "host7", 2})) << why;
    EXPECT_EQ(Query("SELECT string_agg(station_id || ':' || sequence || ':' || station, ' '"
                    " ORDER BY sequence) FROM (SELECT station_id, sequence, station FROM"
                    " count_records UNION ALL SELECT station_id, sequence, station FROM"
                    " batch_events) AS a"),
              "host7:1:host7 host7:2:host7 4f3c:3:host7 4f3c:4:host7");
}

// A row under a key the site holds with other content is never passed over
// silently: it is kept in station_conflicts, once, and counted; the same
// row again is no conflict.
TEST_F(SiteUploadTest, ARowTheSiteHoldsOtherwiseIsKeptAsAConflict) {
    // The site first holds record 10 and event 11 for host7; each case below is measured against
    // these two.
    HistoryRecord held;
    held.station = "host7";
    held.sequence = 10;
    held.quantity = 100;
    HistoryEvent event;
    event.station = "host7";
    event.sequence = 11;
    std::string why;
    ASSERT_TRUE(Send({held}, {event}, why)) << why;
    EXPECT_EQ(conflicts, 0);

    HistoryRecord other = held;
    other.quantity = 99;
    // Sequence 11 is the event's key, so a record there clashes across the two tables.
    HistoryRecord onEvent = held;  // a record where the site holds an event
    onEvent.sequence = 11;
    HistoryEvent otherEvent = event;
    otherEvent.kind = HistoryEvent::Kind::kBatchEnd;
    const struct {
        const char* what;
        std::vector<HistoryRecord> records;
        std::vector<HistoryEvent> events;
        std::int64_t conflicts;
    } cases[] = {
        {"the same rows again", {held}, {event}, 0},
        {"another record at a held record's key", {other}, {}, 1},
        {"that record again", {other}, {}, 0},
        {"a record at a held event's key", {onEvent}, {}, 1},
        {"another event at a held event's key", {}, {otherEvent}, 1},
    };
    // Each case must report exactly its own count, which is 0 for a repeat of a row that is
    // already held or already set aside.
    for (const auto& c : cases) {
        ASSERT_TRUE(Send(c.records, c.events, why)) << c.what << ": " << why;
        EXPECT_EQ(conflicts, c.conflicts) << c.what;
    }
    // The end event has no quantity, so coalesce gives it an empty tail. The record 10 with 99
    // appears only once although it was sent twice.
    EXPECT_EQ(Query("SELECT string_agg(kind || ':' || sequence || ':' || "
                    "coalesce(content->>'quantity', ''), ' '"
                    " ORDER BY kind, sequence) FROM station_conflicts"),
              "end:11: record:10:99 record:11:100");
    // Conflicting rows never replace held ones: the sum stays 100 and the only event kind stays
    // start.
    EXPECT_EQ(Query("SELECT (SELECT sum(quantity) FROM count_records) || '/' ||"
                    " (SELECT string_agg(kind, ',') FROM batch_events)"),
              "100/start");
}

// A batch the site refuses stores nothing of itself: the events of a batch
// are not kept when its records were not.
TEST_F(SiteUploadTest, ARefusedBatchStoresNothing) {
    // This added check makes the site refuse the record of quantity -1; the query's own result is
    // not needed.
    Query("ALTER TABLE count_records ADD CHECK (quantity >= 0)");
    HistoryRecord bad;
    bad.station = "st";
    bad.sequence = 2;
    bad.quantity = -1;
    HistoryEvent start;
    start.station = "st";
    start.sequence = 1;
    std::string why;
    // The event, at sequence 1, comes before the refused record yet is not kept. The whole send is
    // refused, and why carries the server's reason.
    EXPECT_FALSE(Send({bad}, {start}, why));
    EXPECT_NE(why.find("check constraint"), std::string::npos) << why;
    EXPECT_EQ(Query("SELECT count(*) FROM batch_events"), "0");
}

// A quoted empty password does not count, while one given in the URI's user part or in its query
// string does.
TEST(SiteConnection, APasswordInTheConnectionStringIsNoticed) {
    const struct {
        const char* connection;
        bool password;
    } cases[] = {
        {"host=db port=5432 dbname=tally user=station7", false},
        {"host=db dbname=tally user=station7 password=secret", true},
        {"host=db password='two words'", true},
        {"host=db password=''", false},
        {"postgresql://station7@db/tally", false},
        {"postgresql://station7:secret@db/tally", true},
        {"postgresql://db/tally?password=secret", true},
        {"host=db password", false},  // libpq cannot read it: refused at connect
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteStringHoldsPassword(c.connection), c.password) << c.connection;
}

// dbname has no value here, so the string is refused before any server is reached, with a reason
// and no connection left behind.
TEST(SiteConnection, AStringLibpqCannotReadIsRefusedWithItsReason) {
    SiteConnection site;
    std::string why;
    EXPECT_FALSE(site.Connect("host=/nonexistent port=5432 dbname", why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(site.connected());
}

// A server that takes the connection and never answers (a frozen server,
// a cut network) holds a connect only until the time limit, and an
// interruption from another thread ends the wait at once.
TEST(SiteConnection, AServerThatNeverAnswersDoesNotHoldTheCaller) {
    // The folder sits under /tmp because a Unix socket's path must fit the short sun_path field.
    tallytest::TempFolder folder("tallysock", "/tmp");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // libpq looks in the host directory for a socket file of this name for port 5432.
    const std::string path = folder / ".s.PGSQL.5432";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once the socket listens, the kernel accepts libpq's connection, but nothing ever answers it:
    // this is the frozen server.
    ASSERT_EQ(listen(listener, 8), 0);
    const std::string silent = "host=" + folder.path() + " port=5432 dbname=x user=x";

    SiteConnection site;
    site.SetTimeout(std::chrono::milliseconds(300));
    std::string why;
    EXPECT_FALSE(site.Connect(silent, why));
    EXPECT_NE(why.find("no answer within 300 ms"), std::string::npos) << why;

    SiteConnection waiting;
    // Five minutes is far beyond the test's one-minute bound, so only Interrupt can end the wait
    // in time.
    waiting.SetTimeout(std::chrono::minutes(5));
    std::thread stopper([&] {
        // The pause lets Connect be already waiting when the interruption comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waiting.Interrupt();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiting.Connect(silent, why));
    stopper.join();
    // One minute leaves room for a slow machine, yet it proves the five-minute limit did not run
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
    close(listener);
}

}  // namespace
