// The sender against a real (private) PostgreSQL server: everything once,
// in batches, through server stops, a frozen server and restarts, with one
// line in the pane for each change of reach.
#include "history/site_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/history/site_memory_source.h"
#include "tests/support/private_postgres.h"
#include "tests/support/wait_until.h"

namespace {

using tallytest::MemorySource;
using tallytest::WaitUntil;
using Kind = HistoryEvent::Kind;

// The pane's lines, as the sender reports them from its thread.
class Pane {
  public:
    SiteSender::Report Sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    // How many lines start with text.
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines()) n += line.rfind(text, 0) == 0 ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

const char kUnreachable[] = "Site database cannot be reached";
const char kReachedAgain[] = "Site database reached again";

class SiteSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TALLY_SKIP_WITHOUT_POSTGRES(server_);
        site_ = server_.FreshDatabase();
        ASSERT_FALSE(site_.empty()) << server_.why();
    }
    SiteSenderOptions Options(const std::string& station, std::size_t batch = 500) {
        SiteSenderOptions options;
        options.connection = site_;
        options.station = station;
        options.batchSize = batch;
        options.idlePoll = std::chrono::milliseconds(20);
        options.firstRetry = std::chrono::milliseconds(20);
        options.lastRetry = std::chrono::milliseconds(200);
        options.timeout = std::chrono::milliseconds(2000);
        return options;
    }
    std::string Query(const std::string& sql) { return server_.Query(site_, sql); }
    // Rows of the station at the site, and how many distinct sequences.
    std::string Held(const std::string& station) {
        return Query(
            "SELECT count(*) || '/' || count(DISTINCT sequence) || '/' || coalesce(max(sequence), "
            "0)"
            " FROM (SELECT sequence FROM count_records WHERE station = '" +
            station + "' UNION ALL SELECT sequence FROM batch_events WHERE station = '" + station +
            "') rows");
    }
    static std::string Exactly(std::int64_t n) {
        return std::to_string(n) + "/" + std::to_string(n) + "/" + std::to_string(n);
    }
    bool Arrived(const std::string& station, std::int64_t n) {
        return WaitUntil([&] { return Held(station) == Exactly(n); }, std::chrono::seconds(60),
                         std::chrono::milliseconds(20));
    }

    tallytest::PrivatePostgres server_;
    std::string site_;
};

// Records and batch events share one sequence; whatever the batch size
// (one row, a size that splits the events from their records, more than
// there is), every row arrives once and the site's rows end where the
// history does.
TEST_F(SiteSenderTest, EveryRowArrivesOnceWhateverTheBatchSize) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
        const std::string station = "st" + std::to_string(batch);
        MemorySource history(station);
        for (int b = 0; b < 5; ++b) {
            history.AddEvent(Kind::kBatchStart, "B" + std::to_string(b));
            for (int i = 0; i < 11; ++i) history.AddRecord(100 + i);
            history.AddEvent(Kind::kBatchEnd, "B" + std::to_string(b));
        }
        Pane pane;
        SiteSender sender(history, Options(station, batch), pane.Sink());
        sender.Start();
        ASSERT_TRUE(Arrived(station, history.last())) << Held(station);
        EXPECT_TRUE(WaitUntil([&] { return sender.confirmed() == history.last(); }));
        EXPECT_EQ(Query("SELECT count(*) FROM batch_events WHERE station = '" + station + "'"),
                  "10");
        EXPECT_TRUE(pane.lines().empty()) << pane.lines().front();
    }
}

// Rows stored while the sender runs are sent as they come (a Wake() or the
// next poll), and a new sender, after a restart, asks the site where to go
// on instead of starting over.
TEST_F(SiteSenderTest, ARestartedSenderGoesOnWhereTheSiteSaysItStopped) {
    MemorySource history("st");
    Pane pane;
    {
        SiteSender sender(history, Options("st", 50), pane.Sink());
        sender.Start();
        for (int i = 0; i < 120; ++i) {
            history.AddRecord();
            if (i % 10 == 0) sender.Wake();
        }
        ASSERT_TRUE(Arrived("st", 120)) << Held("st");
    }
    for (int i = 0; i < 30; ++i) history.AddRecord();
    const std::size_t askedBefore = history.asked().size();
    SiteSender again(history, Options("st", 50), pane.Sink());
    again.Start();
    ASSERT_TRUE(Arrived("st", 150)) << Held("st");
    again.Stop();
    // It looked at the site's last row (119 < sequence) and read on from
    // there, never from the start.
    const std::vector<std::int64_t> asked = history.asked();
    ASSERT_GT(asked.size(), askedBefore);
    EXPECT_GE(*std::min_element(asked.begin() + static_cast<long>(askedBefore), asked.end()), 119);
    EXPECT_NE(std::find(asked.begin() + static_cast<long>(askedBefore), asked.end(), 120),
              asked.end());
    EXPECT_TRUE(pane.lines().empty());
}

// The server stopped in the middle of a long send and started again: one
// line when it went, one when it came back, and every record once.
TEST_F(SiteSenderTest, AServerStoppedMidSendLosesAndDoublesNothing) {
    MemorySource history("st");
    history.SetReadDelay(std::chrono::milliseconds(2));
    for (int i = 0; i < 3000; ++i) history.AddRecord();
    Pane pane;
    SiteSender sender(history, Options("st", 40), pane.Sink());
    sender.Start();
    ASSERT_TRUE(WaitUntil([&] { return sender.confirmed() >= 200; }));
    ASSERT_TRUE(server_.Stop());
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kUnreachable) == 1; })) << server_.why();
    for (int i = 0; i < 500; ++i) history.AddRecord();  // the capture goes on meanwhile
    // Several failed attempts pass before the server is back.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(server_.Start()) << server_.why();
    ASSERT_TRUE(Arrived("st", 3500)) << Held("st");
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kReachedAgain) == 1; }));
    EXPECT_EQ(pane.lines().size(), 2u);
    EXPECT_EQ(Query("SELECT count(*) FROM count_records"), "3500");
}

// No server when the program starts: said once, however often the sender
// tries, and once more when the server comes.
TEST_F(SiteSenderTest, ASiteDownAtStartIsReportedOnce) {
    ASSERT_TRUE(server_.Stop());
    MemorySource history("st");
    for (int i = 0; i < 10; ++i) history.AddRecord();
    Pane pane;
    SiteSender sender(history, Options("st"), pane.Sink());
    sender.Start();
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kUnreachable) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(pane.lines().size(), 1u);
    EXPECT_FALSE(sender.reached());
    ASSERT_TRUE(server_.Start()) << server_.why();
    ASSERT_TRUE(Arrived("st", 10)) << Held("st");
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kReachedAgain) == 1; }));
    EXPECT_EQ(pane.lines().size(), 2u);
}

// A server that stops answering (frozen, as behind a cut network) costs a
// send its time limit, then the sender tries again until it answers; a
// sender stopped meanwhile does not wait for it.
TEST_F(SiteSenderTest, AServerThatStopsAnsweringIsWaitedForOnlyUntilTheLimit) {
    MemorySource history("st");
    history.SetReadDelay(std::chrono::milliseconds(1));
    for (int i = 0; i < 2000; ++i) history.AddRecord();
    Pane pane;
    SiteSenderOptions options = Options("st", 20);
    options.timeout = std::chrono::milliseconds(400);
    SiteSender sender(history, options, pane.Sink());
    sender.Start();
    ASSERT_TRUE(WaitUntil([&] { return sender.confirmed() >= 100; }));
    server_.Freeze();
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kUnreachable) == 1; }));
    EXPECT_NE(pane.lines().front().find("no answer within 400 ms"), std::string::npos)
        << pane.lines().front();
    server_.Thaw();
    ASSERT_TRUE(Arrived("st", 2000)) << Held("st");
    ASSERT_TRUE(WaitUntil([&] { return pane.Count(kReachedAgain) == 1; }));

    SiteSenderOptions patient = Options("st2", 20);
    patient.timeout = std::chrono::minutes(10);
    MemorySource other("st2");
    for (int i = 0; i < 2000; ++i) other.AddRecord();
    auto stopping = std::make_unique<SiteSender>(other, patient, pane.Sink());
    stopping->Start();
    ASSERT_TRUE(WaitUntil([&] { return stopping->confirmed() >= 20; }));
    server_.Freeze();
    const auto started = std::chrono::steady_clock::now();
    stopping.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
    server_.Thaw();
}

// A site where another session holds a lock on the records' table: each
// time-out cancels the waiting statement on the server before the sender
// tries again, so the station never holds more than one server connection
// (closed connections whose statements still waited used to pile up), and
// every record arrives once the lock goes.
TEST_F(SiteSenderTest, ALockHeldAtTheSiteLeavesNoConnectionsBehind) {
    MemorySource history("st");
    for (int i = 0; i < 50; ++i) history.AddRecord();
    Pane pane;
    SiteSenderOptions options = Options("st", 20);
    options.timeout = std::chrono::milliseconds(300);
    SiteSender sender(history, options, pane.Sink());
    sender.Start();
    ASSERT_TRUE(Arrived("st", 50)) << Held("st");

    SiteConnection holder;
    std::string why;
    ASSERT_TRUE(holder.Connect(site_ + " application_name=holder", why)) << why;
    holder.SetTimeout(std::chrono::minutes(1));
    ASSERT_TRUE(holder.Exec("BEGIN; LOCK TABLE count_records IN ACCESS EXCLUSIVE MODE").ok);
    for (int i = 0; i < 50; ++i) history.AddRecord();
    sender.Wake();
    // Counted by the server: the station's sessions, and which of them wait.
    int most = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until) {
        const std::string n = Query(
            "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tallydesk'"
            " AND wait_event_type = 'Lock'");
        most = std::max(most, std::stoi(n.empty() ? "0" : n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LE(most, 1);
    EXPECT_EQ(pane.Count(kUnreachable), 1);
    EXPECT_TRUE(holder.Exec("COMMIT").ok);
    ASSERT_TRUE(Arrived("st", 100)) << Held("st");
    EXPECT_EQ(Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tallydesk'"),
              "1");
}

// Two stations sending at once while both keep storing: each station's
// rows once, neither in the way of the other.
TEST_F(SiteSenderTest, TwoStationsSendingAtOnceEachArriveOnce) {
    MemorySource first("alpha"), second("beta");
    Pane pane;
    SiteSender a(first, Options("alpha", 30), pane.Sink());
    SiteSender b(second, Options("beta", 30), pane.Sink());
    a.Start();
    b.Start();
    std::thread other([&] {
        for (int i = 0; i < 1500; ++i) {
            if (i % 100 == 0) second.AddEvent(Kind::kBatchStart, "b");
            second.AddRecord();
            b.Wake();
        }
    });
    for (int i = 0; i < 1500; ++i) {
        if (i % 100 == 0) first.AddEvent(Kind::kBatchStart, "a");
        first.AddRecord();
        a.Wake();
    }
    other.join();
    EXPECT_TRUE(Arrived("alpha", first.last())) << Held("alpha");
    EXPECT_TRUE(Arrived("beta", second.last())) << Held("beta");
    EXPECT_TRUE(pane.lines().empty());
}

// Two histories under one identity (a copied file on a second PC) number
// the same sequences with other records: each record is either at the site
// or in its conflicts table, and a station whose rows went there says so
// once. An identifier given in the settings takes the history's place.
TEST_F(SiteSenderTest, TwoHistoriesUnderOneIdentityLoseNoRecord) {
    MemorySource first("st"), second("st");
    for (int i = 0; i < 300; ++i) {
        first.AddRecord(1);
        second.AddRecord(2);
    }
    Pane paneA, paneB;
    SiteSender a(first, Options("st", 40), paneA.Sink());
    SiteSender b(second, Options("st", 40), paneB.Sink());
    a.Start();
    b.Start();
    const std::string both =
        "SELECT (SELECT count(*) FROM count_records) || '/' || (SELECT count(*) FROM "
        "station_conflicts)"
        " || '/' || (SELECT count(DISTINCT (sequence, content->>'quantity')) FROM"
        " station_conflicts)";
    EXPECT_TRUE(WaitUntil([&] { return Query(both) == "300/300/300"; })) << Query(both);
    const char kSays[] = "Site database: another station sends under this station's identity";
    EXPECT_TRUE(WaitUntil([&] { return paneA.Count(kSays) + paneB.Count(kSays) >= 1; }));
    a.Stop();
    b.Stop();
    EXPECT_LE(paneA.Count(kSays), 1);
    EXPECT_LE(paneB.Count(kSays), 1);
    EXPECT_EQ(paneA.lines().size() + paneB.lines().size(),
              static_cast<std::size_t>(paneA.Count(kSays) + paneB.Count(kSays)));

    MemorySource third("st");
    third.NumberAfter(5000);
    third.AddRecord(3);
    SiteSenderOptions chosen = Options("st");
    chosen.stationId = "line2-station7";
    SiteSender c(third, chosen, nullptr);
    c.Start();
    EXPECT_TRUE(WaitUntil([&] {
        return Query("SELECT station_id || ':' || station FROM count_records WHERE quantity = 3") ==
               "line2-station7:st";
    }));
    EXPECT_EQ(c.stationId(), "line2-station7");
}

// A history read that throws (a broken station database) is a failure to
// report, not the end of the program.
class BrokenSource : public HistorySource {
  public:
    std::vector<HistoryRecord> RecordsAfter(std::int64_t, std::size_t) override {
        throw std::runtime_error("disk I/O error");
    }
    std::vector<HistoryEvent> EventsAfter(std::int64_t, std::size_t) override { return {}; }
};

TEST_F(SiteSenderTest, AHistoryThatCannotBeReadIsReported) {
    BrokenSource broken;
    Pane pane;
    SiteSender sender(broken, Options("st"), pane.Sink());
    sender.Start();
    ASSERT_TRUE(WaitUntil([&] { return !pane.lines().empty(); }));
    EXPECT_EQ(pane.lines().front(),
              "Site database: the station's history cannot be read: disk I/O error");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pane.lines().size(), 1u);
}

}  // namespace

// A history under the identity of one the site holds, numbering again from
// below what the site holds (a copy of an older state of the file): its
// rows must not be taken for resends of the site's. It is sent from its
// start: rows the site holds otherwise are kept as conflicts, the ones it
// lacks stored, and the pane says once that another station sends under
// this identity; the site keeps what it had. A new file that numbers above
// is sent as usual.
TEST_F(SiteSenderTest, AHistoryStartedAfreshIsNotTakenForTheOneTheSiteHolds) {
    MemorySource old("st");
    for (int i = 0; i < 50; ++i) old.AddRecord();
    {
        SiteSender sender(old, Options("st"), nullptr);
        sender.Start();
        ASSERT_TRUE(Arrived("st", 50)) << Held("st");
    }
    struct Case {
        const char* what;
        int records;
        const char* held;  // rows at the site, distinct sequences, the last
    };
    const Case cases[] = {
        {"shorter than the site's", 10, "50/50/50"},
        {"already past the site's", 70, "70/70/70"},
    };
    for (const Case& c : cases) {
        Query("DELETE FROM station_conflicts; DELETE FROM count_records WHERE sequence > 50");
        MemorySource fresh("st");
        for (int i = 0; i < c.records; ++i) fresh.AddRecord(7);
        Pane pane;
        SiteSender sender(fresh, Options("st"), pane.Sink());
        sender.Start();
        ASSERT_TRUE(WaitUntil([&] { return Held("st") == c.held; })) << c.what << Held("st");
        ASSERT_TRUE(WaitUntil([&] {
            return Query("SELECT count(*) FROM station_conflicts") ==
                   std::to_string(std::min(c.records, 50));
        })) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sender.Stop();
        ASSERT_EQ(pane.lines().size(), 1u) << c.what;
        EXPECT_EQ(pane.Count("Site database: another station sends under this station's "
                             "identity"),
                  1)
            << pane.lines().front();
        EXPECT_EQ(Query("SELECT count(*) FROM count_records WHERE quantity = 7"),
                  std::to_string(c.records - std::min(c.records, 50)))
            << c.what;
    }
    // A new file numbers above every earlier one: its rows all go to the
    // site, beside the old file's, and the pane stays quiet.
    MemorySource renewed("st");
    renewed.NumberAfter(1000);
    for (int i = 0; i < 20; ++i) renewed.AddRecord(8);
    Pane pane;
    SiteSender sender(renewed, Options("st"), pane.Sink());
    sender.Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return Query("SELECT count(*) FROM count_records WHERE quantity = 8") == "20"; }));
    sender.Stop();
    EXPECT_TRUE(pane.lines().empty()) << pane.lines().front();
    EXPECT_EQ(Query("SELECT count(*) FROM count_records WHERE station = 'st'"), "90");
}
