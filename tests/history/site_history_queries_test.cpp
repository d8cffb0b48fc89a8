// The History window's queries on the site: two stations' histories, each
// stored in its own database and sent to the site by a sender, must give at
// the site, station by station, what each station's own database gives;
// without a station filter, both stations together.
#include "history/site_history_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "history/history_store.h"
#include "history/site_sender.h"
#include "history/sqlite_history_queries.h"
#include "tests/history/history_fixture.h"
#include "tests/support/private_postgres.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace {

using history::HistoryStore;
using history::SqliteHistoryQueries;

// Two days, hours 7 and 15, batches by turn, two operators and customers;
// record i of a station counts i + 1 cards (times the station's factor, so
// the stations' totals differ), stored in fetches of 9.
void StoreMix(HistoryStore& store, const std::string& station, int factor) {
    // Builds 48 records per station, four runs of 12 at minutes 00 to 11, with i counting on
    // across the loops from 0 to 47.
    std::vector<HistoryRecord> all;
    int i = 0;
    for (const char* day : {"2026-12-10", "2026-12-11"}) {
        for (const char* hour : {"07", "15"}) {
            for (int k = 0; k < 12; ++k, ++i) {
                char at[32];
                std::snprintf(at, sizeof at, "%s %s:%02d:00", day, hour, k);
                // Batch cycles B1, B2, B3 by i % 3; even i go to ann and odd to bob; every fourth
                // record (i % 4 == 0) is C2. For example, i = 4 gives 5 cards times factor, batch
                // B2, ann, C2.
                HistoryRecord r =
                    historytest::Record(at, (i + 1) * factor, "B" + std::to_string(1 + i % 3),
                                        i % 2 ? "bob" : "ann", i % 4 ? "C1" : "C2");
                r.station = station;
                r.recordedAtUtc = 1797000000 + i * 60;
                // Only the sixth record is a test record, so the "t" mark in Describe must show up
                // at the same row on both sides.
                r.testRecord = i == 5;
                all.push_back(r);
            }
        }
    }
    // 48 records go in as five fetches of 9 and a last fetch of 3; std::min clips that last end to
    // the vector's size.
    for (std::size_t at = 0; at < all.size(); at += 9) {
        const std::vector<HistoryRecord> fetch(
            all.begin() + static_cast<long>(at),
            all.begin() + static_cast<long>(std::min(all.size(), at + 9)));
        ASSERT_EQ(store.Store(historytest::Entries(fetch)), "");
    }
}

// Pages by passing the previous page's last row as the cursor, with null for the first page, and
// stops at a short page. For example, 48 rows at size 5 take nine full pages and one of 3; at size
// 1, the 49th call returns an empty page.
std::vector<HistoryRecord> AllPages(HistoryQueries& q, const HistoryFilter& f, std::size_t size) {
    std::vector<HistoryRecord> rows;
    for (;;) {
        const std::vector<HistoryRecord> page =
            q.Page(f, rows.empty() ? nullptr : &rows.back(), size);
        rows.insert(rows.end(), page.begin(), page.end());
        if (page.size() < size) return rows;
    }
}

// Covers station, sequence, cards, time and test mark, so a site that orders rows differently or
// alters any of them fails the comparison.
std::string Describe(const std::vector<HistoryRecord>& rows) {
    std::string text;
    for (const HistoryRecord& r : rows) {
        text += r.station + "#" + std::to_string(r.sequence) + ":" + std::to_string(r.quantity) +
                "@" + r.recordedAt + (r.testRecord ? "t" : "") + " ";
    }
    return text;
}

// The sub-key part appears only when a total has one.
std::string Describe(const std::vector<HistoryTotal>& totals) {
    std::string text;
    for (const HistoryTotal& t : totals) {
        text += t.key + (t.subKey.empty() ? "" : "/" + t.subKey) + "=" + std::to_string(t.records) +
                "/" + std::to_string(t.cards) + " ";
    }
    return text;
}

class SiteHistoryQueriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TALLY_SKIP_WITHOUT_POSTGRES(server_);
        site_ = server_.FreshDatabase();
        // Factor 10 makes st2's cards ten times st1's: 11760 against 1176.
        StoreMix(first_, "st1", 1);
        StoreMix(second_, "st2", 10);
        // Each store gets its own sender with batches of 10; the sender is destroyed at the end of
        // its turn, only after the site has confirmed everything.
        for (HistoryStore* store : {&first_, &second_}) {
            SiteSenderOptions options;
            options.connection = site_;
            options.station = store == &first_ ? "st1" : "st2";
            options.batchSize = 10;
            SiteSender sender(*store, options, nullptr);
            sender.Start();
            // The sequence of the store's last row: a new file numbers from
            // the clock.
            std::int64_t last = 0;
            // The limit of 1000 is far above the 48 rows, so these reads see every row.
            for (const HistoryRecord& r : store->RecordsAfter(0, 1000))
                last = std::max(last, r.sequence);
            for (const HistoryEvent& e : store->EventsAfter(0, 1000))
                last = std::max(last, e.sequence);
            // Every test starts only after both stations are fully held at the site.
            ASSERT_TRUE(tallytest::WaitUntil([&] { return sender.confirmed() == last; }));
        }
    }

    // Members are built in declaration order: folder_ must come before first_ and second_, whose
    // paths lie inside it.
    tallytest::PrivatePostgres server_;
    std::string site_;
    tallytest::TempFolder folder_{"tallydesk-site-queries"};
    HistoryStore first_{folder_ / "st1.sqlite"};
    HistoryStore second_{folder_ / "st2.sqlite"};
};

// The B9 filter and the days 2026-12-12 to 2026-12-20 match no row, so both sides must also agree
// on empty results.
const HistoryFilter kFilters[] = {
    {},
    {"2026-12-11", "2026-12-11", "", "", "", ""},
    {"2026-12-11", "", "", "", "", ""},
    {"", "2026-12-10", "", "", "", ""},
    {"", "", "", "B2", "", ""},
    {"", "", "", "", "bob", ""},
    {"", "", "C2", "", "", ""},
    {"2026-12-10", "2026-12-11", "C1", "B1", "ann", ""},
    {"", "", "", "B9", "", ""},
    {"2026-12-12", "2026-12-20", "", "", "", ""},
    // Part of a field, in any case.
    {"", "", "c", "b", "", ""},
    {"", "", "", "2", "OB", ""},
};

TEST_F(SiteHistoryQueriesTest, EachStationAtTheSiteAsInItsOwnDatabase) {
    SiteHistoryQueries site(site_);
    for (const auto& [station, path] : {std::pair{"st1", "st1.sqlite"}, {"st2", "st2.sqlite"}}) {
        SqliteHistoryQueries own(folder_ / path);
        for (HistoryFilter f : kFilters) {
            f.station = station;
            SCOPED_TRACE(std::string(station) + " " + f.fromDay + ".." + f.toDay + " " +
                         f.customer + f.batch + f.operatorName);
            // The site is paged at sizes 1, 5 and 100 but the station's own database at 100 alone,
            // so page boundaries at the site must neither drop nor repeat a row.
            for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
                EXPECT_EQ(Describe(AllPages(site, f, size)), Describe(AllPages(own, f, 100)));
            }
            EXPECT_EQ(site.Totals(f).records, own.Totals(f).records);
            EXPECT_EQ(site.Totals(f).cards, own.Totals(f).cards);
            for (HistoryGrouping g :
                 {HistoryGrouping::kDay, HistoryGrouping::kBatch, HistoryGrouping::kOperator,
                  HistoryGrouping::kHour, HistoryGrouping::kOperatorBatch}) {
                EXPECT_EQ(Describe(site.TotalsBy(f, g)), Describe(own.TotalsBy(f, g)));
            }
            EXPECT_EQ(Describe(CardsChart(site, f)), Describe(CardsChart(own, f)));
        }
    }
    EXPECT_EQ(site.Error(), "");
}

TEST_F(SiteHistoryQueriesTest, WithoutAStationFilterTheWholeSite) {
    SiteHistoryQueries site(site_);
    SqliteHistoryQueries one(folder_ / "st1.sqlite"), two(folder_ / "st2.sqlite");
    for (const HistoryFilter& f : kFilters) {
        EXPECT_EQ(site.Totals(f).records, one.Totals(f).records + two.Totals(f).records);
        EXPECT_EQ(site.Totals(f).cards, one.Totals(f).cards + two.Totals(f).cards);
        // Both stations hold the same rows apart from cards, so any filter matches as many rows at
        // st2 as at st1.
        EXPECT_EQ(AllPages(site, f, 7).size(), AllPages(one, f, 7).size() * 2);
    }
    EXPECT_EQ(site.Stations(), (std::vector<std::string>{"st1", "st2"}));
}

// A site that cannot be reached finds nothing and says why; once it is
// back, a query finds again.
TEST_F(SiteHistoryQueriesTest, ASiteThatCannotBeReachedSaysWhy) {
    SiteHistoryQueries site(site_, std::chrono::seconds(2));
    // 96 is 48 records from each of the two stations.
    ASSERT_EQ(site.Totals({}).records, 96);
    ASSERT_TRUE(server_.Stop());
    // While the server is down a query yields nothing rather than stale totals, and Error carries
    // the reason.
    EXPECT_EQ(site.Totals({}).records, 0);
    EXPECT_EQ(site.Error().rfind("Site database: ", 0), 0u) << site.Error();
    EXPECT_TRUE(site.Stations().empty());
    ASSERT_TRUE(server_.Start()) << server_.why();
    // Polling retries until the site reconnects; the error must clear once a query succeeds.
    EXPECT_TRUE(tallytest::WaitUntil([&] { return site.Totals({}).records == 96; }));
    EXPECT_EQ(site.Error(), "");
}

// A site that stops answering costs one search one time limit, not one per
// query: the window's Find asks six.
TEST_F(SiteHistoryQueriesTest, ASearchOnASiteThatStopsAnsweringWaitsOnce) {
    const auto limit = std::chrono::seconds(3);
    SiteHistoryQueries site(site_, limit);
    ASSERT_EQ(site.Totals({}).records, 96);
    server_.Freeze();
    const auto started = std::chrono::steady_clock::now();
    const HistoryFilter all;
    // Page, Totals, the three TotalsBy calls and CardsChart make the six queries of one search.
    site.Page(all, nullptr, 200);
    site.Totals(all);
    for (HistoryGrouping g :
         {HistoryGrouping::kDay, HistoryGrouping::kBatch, HistoryGrouping::kOperator})
        site.TotalsBy(all, g);
    CardsChart(site, all);
    // If each query waited the full 3 s, the six would take 18 s; the 6 s bound leaves room for
    // only one wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * limit);
    // The message gives the limit in milliseconds: 3 s is 3000 ms.
    EXPECT_NE(site.Error().find("no answer within 3000 ms"), std::string::npos) << site.Error();
    server_.Thaw();
}

}  // namespace
