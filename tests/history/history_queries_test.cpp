// The History window's queries on a generated database: a known mix of
// days, hours, batches, operators and customers, so every filter's records
// and totals can be counted by hand from the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "history/history_store.h"
#include "history/sqlite_history_queries.h"
#include "tests/history/history_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using history::HistoryStore;
using history::SqliteHistoryQueries;
using historytest::Entries;
using historytest::Record;

// Three days; on each, hours 8, 9 and 14; batches B1/B2/B3 by turn,
// operators Ann/bob, customers C1 (batches B1, B2) and "Öl-Werk C2" (B3).
// Record i counts i + 1 cards. Stored in fetches of 7, oldest first.
std::vector<HistoryRecord> Mix() {
    // Ninety records. Index i sets the batch B(1+i%3), the operator (Ann for even i, bob for odd)
    // and i+1 cards; e.g. i=5 is B3, bob, customer "Öl-Werk C2", 6 cards at 2026-12-10 08:05:00.
    std::vector<HistoryRecord> all;
    int i = 0;
    for (const char* day : {"2026-12-10", "2026-12-11", "2026-12-12"}) {
        for (const char* hour : {"08", "09", "14"}) {
            // k gives the minute within the hour, while i carries across hours and days.
            for (int k = 0; k < 10; ++k, ++i) {
                const std::string batch = "B" + std::to_string(1 + i % 3);
                char at[32];
                std::snprintf(at, sizeof at, "%s %s:%02d:00", day, hour, k);
                all.push_back(Record(at, i + 1, batch, i % 2 == 0 ? "Ann" : "bob",
                                     batch == "B3" ? "Öl-Werk C2" : "C1"));
            }
        }
    }
    return all;
}

// Whether field holds the text, letters A to Z in either case (the filters
// below search for nothing else).
bool Holds(std::string field, std::string text) {
    // Only the local copies are lowered. Bytes outside A to Z, such as those of "Ö", stay as they
    // are, and an empty text is held by every field.
    for (std::string* s : {&field, &text})
        for (char& c : *s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return field.find(text) != std::string::npos;
}

// Reference matcher: days are compared as strings on the first ten characters, which sorts
// correctly for YYYY-MM-DD, so a range whose start is after its end matches nothing; station must
// match exactly, while the other text fields match by part.
bool Matches(const HistoryRecord& r, const HistoryFilter& f) {
    const std::string day = r.recordedAt.substr(0, 10);
    return (f.fromDay.empty() || day >= f.fromDay) && (f.toDay.empty() || day <= f.toDay) &&
           Holds(r.batch, f.batch) && Holds(r.operatorName, f.operatorName) &&
           Holds(r.customer, f.customer) && (f.station.empty() || r.station == f.station);
}

class HistoryQueriesTest : public ::testing::Test {
  protected:
    // Stores the mix in slices of seven, twelve full ones and a last of 6, so queries read the
    // results of thirteen Store calls.
    void SetUp() override {
        HistoryStore store(path);
        for (std::size_t at = 0; at < mix.size(); at += 7) {
            const std::vector<HistoryRecord> fetch(
                mix.begin() + static_cast<long>(at),
                mix.begin() + static_cast<long>(std::min(mix.size(), at + 7)));
            ASSERT_EQ(store.Store(Entries(fetch)), "");
        }
    }

    // Every page of the selection, page after page.
    std::vector<HistoryRecord> AllPages(const HistoryFilter& f, std::size_t pageSize) {
        // Each call after the first passes the last row so far as the point to continue after. A
        // page shorter than pageSize ends the loop, so 90 matches take one call at size 1000 and
        // 91 at size 1, the last one empty.
        std::vector<HistoryRecord> rows;
        for (;;) {
            const std::vector<HistoryRecord> page =
                queries.Page(f, rows.empty() ? nullptr : &rows.back(), pageSize);
            EXPECT_LE(page.size(), pageSize);
            rows.insert(rows.end(), page.begin(), page.end());
            if (page.size() < pageSize) return rows;
        }
    }

    // Member order matters: folder and path are initialized before queries, which is built on
    // path.
    tallytest::TempFolder folder{"tallydesk-queries"};
    std::string path = folder / "history.sqlite";
    std::vector<HistoryRecord> mix = Mix();
    SqliteHistoryQueries queries{path};
};

// Filters with empty, single-day, open-ended, inverted and past-the-data ranges, misses in each
// field, and partial or case-differing text, including texts that no field holds.
const HistoryFilter kFilters[] = {
    {},
    {"2026-12-11", "2026-12-11", "", "", "", ""},
    {"2026-12-11", "", "", "", "", ""},
    {"", "2026-12-10", "", "", "", ""},
    {"", "", "", "B2", "", ""},
    {"", "", "", "", "bob", ""},
    {"", "", "C2", "", "", ""},
    {"2026-12-10", "2026-12-11", "C1", "B1", "Ann", "st1"},
    {"", "", "", "B9", "", ""},
    {"", "", "", "", "", "elsewhere"},
    // Part of a field, in any case.
    {"", "", "", "b", "", ""},
    {"", "", "", "", "ANN", ""},
    {"", "", "c2", "", "", ""},
    {"2026-12-12", "", "", "3", "N", ""},
    {"", "", "werk c", "", "", ""},
    {"", "", "", "", "annbob", ""},
    {"", "", "", "", "", "st"},
    {"2026-12-13", "2026-12-20", "", "", "", ""},
    {"2026-12-12", "2026-12-10", "", "", "", ""},
};

// The label for SCOPED_TRACE, so a failure names its filter.
std::string Describe(const HistoryFilter& f) {
    return f.fromDay + ".." + f.toDay + " c=" + f.customer + " b=" + f.batch +
           " o=" + f.operatorName + " s=" + f.station;
}

// The expected list is the mix reversed, newest first, and must come out the same at page sizes 1,
// 7 and 1000, so no page boundary repeats or drops a record.
TEST_F(HistoryQueriesTest, PagesGiveTheSelectionNewestFirstOnceEach) {
    for (const HistoryFilter& f : kFilters) {
        SCOPED_TRACE(Describe(f));
        std::vector<int> expected;
        for (auto r = mix.rbegin(); r != mix.rend(); ++r)
            if (Matches(*r, f)) expected.push_back(r->quantity);
        for (std::size_t pageSize : {1u, 7u, 1000u})
            EXPECT_EQ(historytest::Quantities(AllPages(f, pageSize)), expected) << pageSize;
    }
    EXPECT_EQ(queries.Error(), "");
}

TEST_F(HistoryQueriesTest, TotalsOfTheSelectionAndPerDayBatchOperatorAndHour) {
    for (const HistoryFilter& f : kFilters) {
        SCOPED_TRACE(Describe(f));
        HistoryTotal whole;
        std::map<HistoryGrouping, std::map<std::string, std::pair<std::int64_t, std::int64_t>>>
            groups;
        for (const HistoryRecord& r : mix) {
            if (!Matches(r, f)) continue;
            ++whole.records;
            whole.cards += r.quantity;
            // Each matching record adds one record and its cards to five groups; the hour key is
            // characters 11 and 12, such as "08", and the operator-batch key joins the two with "
            // x ".
            for (auto [g, key] :
                 {std::pair{HistoryGrouping::kDay, r.recordedAt.substr(0, 10)},
                  std::pair{HistoryGrouping::kBatch, r.batch},
                  std::pair{HistoryGrouping::kOperator, r.operatorName},
                  std::pair{HistoryGrouping::kHour, r.recordedAt.substr(11, 2)},
                  std::pair{HistoryGrouping::kOperatorBatch, r.operatorName + " x " + r.batch}}) {
                groups[g][key].first += 1;
                groups[g][key].second += r.quantity;
            }
        }
        const HistoryTotal totals = queries.Totals(f);
        EXPECT_EQ(totals.records, whole.records);
        EXPECT_EQ(totals.cards, whole.cards);
        for (HistoryGrouping g :
             {HistoryGrouping::kDay, HistoryGrouping::kBatch, HistoryGrouping::kOperator,
              HistoryGrouping::kHour, HistoryGrouping::kOperatorBatch}) {
            std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;
            std::vector<std::string> order;
            // Results are keyed like the expected map; the order list must already be sorted
            // ascending by that key.
            for (const HistoryTotal& t : queries.TotalsBy(f, g)) {
                const std::string key = g == HistoryGrouping::kOperatorBatch
                                            ? t.key + " x " + t.subKey
                                            : t.key + t.subKey;
                got[key] = {t.records, t.cards};
                order.push_back(key);
            }
            EXPECT_EQ(got, groups[g]) << static_cast<int>(g);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << static_cast<int>(g);
        }
    }
}

// Letters beyond A to Z are found in either case too; nothing folds one
// letter into another (no "o" for "ö"), and bytes that are not UTF-8 are
// searched as they are.
TEST_F(HistoryQueriesTest, SearchFoldsTheCaseOfEveryLetter) {
    // Thirty records (every i with i%3 equal to 2) carry "Öl-Werk C2". "ol" finds none, because ö
    // is not folded to o, and each lone byte is not UTF-8 and occurs in no stored customer.
    const struct {
        const char* customer;
        std::int64_t records;
    } cases[] = {
        {"öl-werk", 30}, {"ÖL-WERK", 30}, {"öL", 30}, {"ol", 0}, {"\xD6", 0}, {"\xFF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customer);
        HistoryFilter f;
        f.customer = c.customer;
        EXPECT_EQ(queries.Totals(f).records, c.records);
        EXPECT_EQ(AllPages(f, 100).size(), static_cast<std::size_t>(c.records));
    }
    EXPECT_EQ(queries.Error(), "");
}

// A single day gives 24 hourly buckets, including empty hours; on 2026-12-11, hour 8 holds cards
// 31 to 40, which sum to 355, hour 9 holds 41 to 50 (455) and hour 14 holds 51 to 60 (555).
TEST_F(HistoryQueriesTest, TheChartShowsHoursOfOneDayAndDaysOfARange) {
    const std::vector<HistoryTotal> hours =
        CardsChart(queries, HistoryFilter{"2026-12-11", "2026-12-11", "", "", "", ""});
    ASSERT_EQ(hours.size(), 24u);
    // 2026-12-11 holds records 30..59: hour 8 records 30..39 (cards 31..40).
    EXPECT_EQ(hours[8].key, "08");
    EXPECT_EQ(hours[8].cards, 355);
    EXPECT_EQ(hours[9].cards, 455);
    EXPECT_EQ(hours[14].cards, 555);
    EXPECT_EQ(hours[0].cards + hours[13].cards + hours[23].cards, 0);

    // Without a day range, the chart has one bucket per day, in ascending order; the first day
    // holds cards 1 to 30.
    const std::vector<HistoryTotal> days = CardsChart(queries, HistoryFilter{});
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].key, "2026-12-10");
    EXPECT_EQ(days[0].cards, 30 * 31 / 2);
    EXPECT_EQ(days[2].key, "2026-12-12");
}

TEST_F(HistoryQueriesTest, NoDatabaseYetFindsNothingWithoutAnError) {
    // This path is never created, so the queries run against no file at all.
    SqliteHistoryQueries none(folder / "missing.sqlite");
    EXPECT_TRUE(none.Page(HistoryFilter{}, nullptr, 10).empty());
    EXPECT_EQ(none.Totals(HistoryFilter{}).records, 0);
    EXPECT_EQ(none.Error(), "");
    // Not a database at all: nothing found, and why.
    SqliteHistoryQueries text(folder.WriteFile("text.sqlite", "plain words, no database\n"));
    EXPECT_TRUE(text.Page(HistoryFilter{}, nullptr, 10).empty());
    EXPECT_NE(text.Error(), "");
}

}  // namespace
