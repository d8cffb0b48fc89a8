// The site's tables as other tools see them, made by the stations
// themselves on a real (private) PostgreSQL server.
#include "history/site_schema.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "history/site_connection.h"
#include "tests/history/site_server_test.h"

namespace {

// Ensure opens its own SiteConnection on each call, so concurrent callers never share one. Because
// of the short-circuit, EnsureSiteSchema runs only after a successful Connect, and why carries
// whichever step failed.
class SiteSchemaTest : public tallytest::SiteServerTest {
  protected:
    bool Ensure(const std::string& connection, std::string& why) {
        SiteConnection site;
        return site.Connect(connection, why) && EnsureSiteSchema(site, why);
    }
};

TEST_F(SiteSchemaTest, MakesTheDocumentedColumnsOnAnEmptySite) {
    std::string why;
    ASSERT_TRUE(Ensure(site_, why)) << why;
    struct Column {
        const char* table;
        const char* name;
        const char* type;
    };
    // The types are spelled the way information_schema.data_type reports them. For example,
    // timestamptz appears as "timestamp with time zone".
    const Column columns[] = {
        {"count_records", "station_id", "text"},
        {"count_records", "station", "text"},
        {"count_records", "sequence", "bigint"},
        {"count_records", "record_number", "integer"},
        {"count_records", "quantity", "integer"},
        {"count_records", "running_sum", "integer"},
        {"count_records", "operator", "text"},
        {"count_records", "customer", "text"},
        {"count_records", "batch", "text"},
        {"count_records", "box_count", "text"},
        {"count_records", "box_num", "text"},
        {"count_records", "recorded_at", "timestamp with time zone"},
        {"count_records", "test_record", "boolean"},
        {"count_records", "special_merge", "boolean"},
        {"batch_events", "station_id", "text"},
        {"batch_events", "station", "text"},
        {"batch_events", "sequence", "bigint"},
        {"batch_events", "kind", "text"},
        {"batch_events", "batch", "text"},
        {"batch_events", "recorded_at", "timestamp with time zone"},
        {"station_conflicts", "station_id", "text"},
        {"station_conflicts", "sequence", "bigint"},
        {"station_conflicts", "kind", "text"},
        {"station_conflicts", "content", "jsonb"},
        {"schema_version", "version", "integer"},
    };
    // Each column is looked up by table and column name. Streaming the pair names the exact column
    // that differs when a check fails.
    for (const Column& c : columns) {
        EXPECT_EQ(Query(std::string("SELECT data_type FROM information_schema.columns "
                                    "WHERE table_name = '") +
                        c.table + "' AND column_name = '" + c.name + "'"),
                  c.type)
            << c.table << "." << c.name;
    }
    // The key that absorbs a resend: the station's identifier and sequence,
    // in that order.
    for (const char* table : {"count_records", "batch_events"}) {
        // Unnesting indkey WITH ORDINALITY numbers the key's columns, and string_agg ordered by
        // that number lists them in key order. Any second unique index on the table would add its
        // columns to the list and fail the check.
        EXPECT_EQ(Query(std::string("SELECT string_agg(a.attname, ',' ORDER BY k.n) "
                                    "FROM pg_index i, unnest(i.indkey) WITH ORDINALITY k(att, n), "
                                    "pg_attribute a WHERE i.indrelid = '") +
                        table +
                        "'::regclass AND i.indisunique "
                        "AND a.attrelid = i.indrelid AND a.attnum = k.att"),
                  "station_id,sequence")
            << table;
    }
    // The newest version the site records must equal the version this code builds.
    EXPECT_EQ(Query("SELECT max(version) FROM schema_version"),
              std::to_string(SiteSchemaVersion()));
}

TEST_F(SiteSchemaTest, ASecondRunKeepsTheRowsAndRecordsEachVersionOnce) {
    std::string why;
    ASSERT_TRUE(Ensure(site_, why)) << why;
    // The insert names columns beyond those checked above, so it also fails if any of them is
    // missing. The row must survive the second run, which shows the tables are not recreated.
    Query(
        "INSERT INTO batch_events (station_id, station, sequence, kind, operator, customer, batch, "
        "records, cards, recorded_at, recorded_local, capture_id) "
        "VALUES ('i1', 's1', 1, 'start', '', '', 'B1', 0, 0, now(), '', 1)");
    ASSERT_TRUE(Ensure(site_, why)) << why;
    EXPECT_EQ(Query("SELECT count(*) FROM batch_events"), "1");
    // The count equals the version number only when each version from 1 up is recorded exactly
    // once.
    EXPECT_EQ(Query("SELECT count(*) FROM schema_version"), std::to_string(SiteSchemaVersion()));
}

// A site of the first version, whose rows are keyed by host name: they keep
// it as their identifier, so each station's rows stay where they were.
TEST_F(SiteSchemaTest, RowsOfAFirstVersionSiteKeepTheirHostNameAsKey) {
    // The tables are built by hand in the first version's shape: no station_id column and a key of
    // (station, sequence).
    Query(
        "CREATE TABLE schema_version (version integer PRIMARY KEY, applied_at timestamptz"
        " NOT NULL DEFAULT now()); INSERT INTO schema_version (version) VALUES (1);"
        "CREATE TABLE count_records (station text NOT NULL, sequence bigint NOT NULL,"
        " quantity integer NOT NULL, PRIMARY KEY (station, sequence));"
        "CREATE TABLE batch_events (station text NOT NULL, sequence bigint NOT NULL,"
        " PRIMARY KEY (station, sequence));"
        "INSERT INTO count_records VALUES ('pc7', 1, 100), ('pc7', 2, 50), ('pc8', 1, 70);"
        "INSERT INTO batch_events VALUES ('pc8', 2)");
    std::string why;
    ASSERT_TRUE(Ensure(site_, why)) << why;
    // Each row is printed as station_id:station:sequence across both tables. "pc7:pc7:1" shows
    // that station_id was filled from the old station column.
    EXPECT_EQ(Query("SELECT string_agg(station_id || ':' || station || ':' || sequence, ' '"
                    " ORDER BY station, sequence) FROM (SELECT station_id, station, sequence"
                    " FROM count_records UNION ALL SELECT station_id, station, sequence"
                    " FROM batch_events) AS a"),
              "pc7:pc7:1 pc7:pc7:2 pc8:pc8:1 pc8:pc8:2");
    EXPECT_EQ(Query("SELECT max(version) FROM schema_version"),
              std::to_string(SiteSchemaVersion()));
}

TEST_F(SiteSchemaTest, StationsStartingTogetherAllSucceed) {
    constexpr int kStations = 8;
    std::vector<std::thread> stations;
    std::vector<std::string> reasons(kStations);
    // An int vector is used because vector<bool> packs its bits, and threads writing different
    // elements of it would race.
    std::vector<int> made(kStations, 0);
    for (int i = 0; i < kStations; ++i) {
        // All eight threads run the schema set-up against the same empty site at once.
        stations.emplace_back([&, i] { made[i] = Ensure(site_, reasons[i]) ? 1 : 0; });
    }
    for (std::thread& t : stations) t.join();
    for (int i = 0; i < kStations; ++i) EXPECT_EQ(made[i], 1) << reasons[i];
    // A duplicated or missing version row from the racing runs would change this count.
    EXPECT_EQ(Query("SELECT count(*) FROM schema_version"), std::to_string(SiteSchemaVersion()));
}

TEST_F(SiteSchemaTest, ASiteOfANewerVersionIsLeftAsItIs) {
    // A version above the code's own must make Ensure succeed without adding anything.
    Query(
        "CREATE TABLE schema_version (version integer PRIMARY KEY, applied_at timestamptz);"
        "INSERT INTO schema_version VALUES (999, now())");
    std::string why;
    EXPECT_TRUE(Ensure(site_, why)) << why;
    EXPECT_EQ(Query("SELECT string_agg(version::text, ',') FROM schema_version"), "999");
    // to_regclass yields NULL for a missing table, so "t" means count_records was never created.
    EXPECT_EQ(Query("SELECT to_regclass('count_records') IS NULL"), "t");
}

// A station's role that may only insert and read: it sends to a site an
// administrator set up, and says why when the site has no tables yet.
TEST_F(SiteSchemaTest, ARoleThatMayNotCreateTablesNeedsAPreparedSite) {
    // Roles belong to the whole server rather than one database, so the DO block ignores
    // duplicate_object when the role already exists. Revoking CREATE from PUBLIC stops station7
    // from making tables in public.
    Query(
        "DO $$ BEGIN CREATE ROLE station7 LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; "
        "END $$;"
        "REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    std::string station7 = site_;
    // The replacement length, 10, is the length of "user=tally", and site_ must contain that text.
    // Otherwise find returns npos and replace throws.
    station7.replace(station7.find("user=tally"), 10, "user=station7");
    std::string why;
    EXPECT_FALSE(Ensure(station7, why));
    EXPECT_NE(why.find("permission denied"), std::string::npos) << why;

    // Once the administrator's connection has built the schema, station7 only needs to read and
    // insert, so its Ensure then succeeds.
    ASSERT_TRUE(Ensure(site_, why)) << why;
    Query("GRANT SELECT, INSERT ON count_records, batch_events, schema_version TO station7");
    EXPECT_TRUE(Ensure(station7, why)) << why;
}

}  // namespace
