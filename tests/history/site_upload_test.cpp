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
    for (const Case& c : cases) EXPECT_EQ(SiteText(c.in), c.out) << c.what;
}

class SiteUploadTest : public tallytest::SiteServerTest {
  protected:
    void SetUp() override {
        SiteServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        ASSERT_TRUE(site.Connect(site_, why)) << why;
        ASSERT_TRUE(EnsureSiteSchema(site, why)) << why;
    }

    SiteConnection site;
};

TEST_F(SiteUploadTest, TextsArriveAsTheStationHadThem) {
    const std::string texts[] = {
        "plain",  "",      "with \"quotes\"", "back\\slash",          "{braces},commas", "NULL",
        "  lead", "tab\t", "line\nbreak",     "\xC3\xA4\xE2\x82\xAC", "M\xFCller"};
    std::vector<HistoryRecord> records;
    for (const std::string& text : texts) {
        HistoryRecord r;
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
    ASSERT_TRUE(SendToSite(site, records, {}, why)) << why;
    for (const HistoryRecord& r : records) {
        const std::string row = "FROM count_records WHERE sequence = " + std::to_string(r.sequence);
        for (const char* column : {"operator", "customer", "batch", "box_count", "box_num",
                                   "quantity_text", "recorded_local"}) {
            EXPECT_EQ(Query(std::string("SELECT ") + column + " " + row), SiteText(r.operatorName))
                << column << " of " << r.sequence;
        }
    }
}

TEST_F(SiteUploadTest, NumbersFlagsAndTimeArrive) {
    HistoryRecord r;
    r.sequence = 41;
    r.station = "st";
    r.recordNumber = 2147483647;
    r.quantity = 100;
    r.runningSum = -2147483647 - 1;  // a sum that wrapped
    r.recordedAtUtc = 1407664800;    // 2014-08-10 10:00:00 UTC
    r.testRecord = true;
    r.specialMerge = false;
    r.captureId = 7;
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
    ASSERT_TRUE(SendToSite(site, {r, merged}, {end}, why)) << why;
    EXPECT_EQ(Query("SELECT string_agg(concat_ws('|', sequence, record_number, quantity, "
                    "running_sum, test_record, special_merge, capture_id, "
                    "extract(epoch FROM recorded_at)::bigint), ';' ORDER BY sequence) "
                    "FROM count_records"),
              "41|2147483647|100|-2147483648|t|f|7|1407664800;"
              "42|2147483647|100|-2147483648|f|t|7|1407664800");
    EXPECT_EQ(Query("SELECT concat_ws('|', sequence, kind, batch, records, cards, "
                    "extract(epoch FROM recorded_at)::bigint) FROM batch_events"),
              "43|end|B07|12|1200|1407664860");
    EXPECT_EQ(SiteHeldSequence(site, "st", why), 43);
    EXPECT_EQ(SiteHeldSequence(site, "other", why), 0);
}

// A batch the site stored but whose confirmation was lost comes again: it
// is stored once, and a batch that overlaps it adds only what is new.
TEST_F(SiteUploadTest, ABatchSentAgainIsStoredOnce) {
    std::vector<HistoryRecord> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].station = "st";
        records[i].sequence = static_cast<std::int64_t>(i) + 1;
        records[i].quantity = 100;
    }
    std::string why;
    ASSERT_TRUE(SendToSite(site, records, {}, why)) << why;
    ASSERT_TRUE(SendToSite(site, records, {}, why)) << why;
    records.push_back(records.back());
    records.back().sequence = 4;
    records.back().quantity = 5;
    ASSERT_TRUE(SendToSite(site, records, {}, why)) << why;
    EXPECT_EQ(Query("SELECT count(*) || ':' || sum(quantity) FROM count_records"), "4:305");
}

// A batch the site refuses stores nothing of itself: the events of a batch
// are not kept when its records were not.
TEST_F(SiteUploadTest, ARefusedBatchStoresNothing) {
    Query("ALTER TABLE count_records ADD CHECK (quantity >= 0)");
    HistoryRecord bad;
    bad.station = "st";
    bad.sequence = 2;
    bad.quantity = -1;
    HistoryEvent start;
    start.station = "st";
    start.sequence = 1;
    std::string why;
    EXPECT_FALSE(SendToSite(site, {bad}, {start}, why));
    EXPECT_NE(why.find("check constraint"), std::string::npos) << why;
    EXPECT_EQ(Query("SELECT count(*) FROM batch_events"), "0");
}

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
    tallytest::TempFolder folder("tallysock", "/tmp");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder / ".s.PGSQL.5432";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    const std::string silent = "host=" + folder.path() + " port=5432 dbname=x user=x";

    SiteConnection site;
    site.SetTimeout(std::chrono::milliseconds(300));
    std::string why;
    EXPECT_FALSE(site.Connect(silent, why));
    EXPECT_NE(why.find("no answer within 300 ms"), std::string::npos) << why;

    SiteConnection waiting;
    waiting.SetTimeout(std::chrono::minutes(5));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waiting.Interrupt();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiting.Connect(silent, why));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
    close(listener);
}

}  // namespace
