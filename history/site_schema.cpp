#include "history/site_schema.h"

#include <iterator>

#include "history/site_connection.h"

namespace {

// The advisory lock every station takes before it migrates (the ASCII of
// "tallysit"); other programs sharing the database are unlikely to pick it.
const char kMigrationLock[] = "8386103194290448756";

struct Migration {
    int version;
    const char* sql;
};

// Never edit a migration once released: add the next one.
const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE count_records (
    station        text        NOT NULL,
    sequence       bigint      NOT NULL,
    record_number  integer     NOT NULL,
    quantity       integer     NOT NULL,
    quantity_text  text        NOT NULL,
    running_sum    integer     NOT NULL,
    operator       text        NOT NULL,
    customer       text        NOT NULL,
    batch          text        NOT NULL,
    box_count      text        NOT NULL,
    box_num        text        NOT NULL,
    recorded_at    timestamptz NOT NULL,
    recorded_local text        NOT NULL,
    test_record    boolean     NOT NULL,
    special_merge  boolean     NOT NULL,
    capture_id     bigint      NOT NULL,
    received_at    timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, sequence)
);
CREATE INDEX count_records_recorded_at ON count_records (recorded_at);
CREATE INDEX count_records_recorded_local ON count_records ((recorded_local COLLATE "C"));
CREATE INDEX count_records_batch ON count_records (batch);
CREATE INDEX count_records_customer ON count_records (customer);
CREATE INDEX count_records_operator ON count_records (operator);
CREATE TABLE batch_events (
    station        text        NOT NULL,
    sequence       bigint      NOT NULL,
    kind           text        NOT NULL CHECK (kind IN ('start', 'end')),
    operator       text        NOT NULL,
    customer       text        NOT NULL,
    batch          text        NOT NULL,
    records        integer     NOT NULL,
    cards          integer     NOT NULL,
    recorded_at    timestamptz NOT NULL,
    recorded_local text        NOT NULL,
    capture_id     bigint      NOT NULL,
    received_at    timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, sequence)
);
CREATE INDEX batch_events_recorded_at ON batch_events (recorded_at);
)sql"},
    // The station's identity becomes the key: a row's station_id is the
    // identifier of the history that sent it (its host name for rows sent
    // before stations had one), and station stays the readable label. A row
    // that arrives under a key the site holds with other content goes to
    // station_conflicts instead of being passed over.
    {2, R"sql(
ALTER TABLE count_records ADD COLUMN station_id text;
UPDATE count_records SET station_id = station;
ALTER TABLE count_records ALTER COLUMN station_id SET NOT NULL;
ALTER TABLE count_records DROP CONSTRAINT count_records_pkey;
ALTER TABLE count_records ADD PRIMARY KEY (station_id, sequence);
CREATE INDEX count_records_station ON count_records (station);
ALTER TABLE batch_events ADD COLUMN station_id text;
UPDATE batch_events SET station_id = station;
ALTER TABLE batch_events ALTER COLUMN station_id SET NOT NULL;
ALTER TABLE batch_events DROP CONSTRAINT batch_events_pkey;
ALTER TABLE batch_events ADD PRIMARY KEY (station_id, sequence);
CREATE TABLE station_conflicts (
    station_id     text        NOT NULL,
    sequence       bigint      NOT NULL,
    kind           text        NOT NULL CHECK (kind IN ('record', 'start', 'end')),
    station        text        NOT NULL,
    content        jsonb       NOT NULL,
    received_at    timestamptz NOT NULL DEFAULT now(),
    UNIQUE (station_id, sequence, content)
);
)sql"},
};

// The site's version, 0 when it has no schema_version table; -1 when it
// cannot be read.
int SiteVersion(SiteConnection& site, std::string& why) {
    const SiteResult found = site.Exec("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!found.ok) {
        why = found.error;
        return -1;
    }
    if (found.Value() != "t") return 0;
    const SiteResult version = site.Exec("SELECT coalesce(max(version), 0) FROM schema_version");
    if (!version.ok) {
        why = version.error;
        return -1;
    }
    return std::stoi(version.Value("0"));
}

bool Migrate(SiteConnection& site, std::string& why) {
    SiteResult step =
        site.Exec(std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kMigrationLock +
                  ");"
                  "CREATE TABLE IF NOT EXISTS schema_version ("
                  " version integer PRIMARY KEY,"
                  " applied_at timestamptz NOT NULL DEFAULT now())");
    // Another station may have migrated while this one waited for the lock.
    int version = step.ok ? SiteVersion(site, why) : -1;
    if (!step.ok) why = step.error;
    for (const Migration& m : kMigrations) {
        if (version < 0) break;
        if (m.version <= version) continue;
        step = site.Exec(std::string(m.sql) + ";INSERT INTO schema_version (version) VALUES (" +
                         std::to_string(m.version) + ")");
        if (!step.ok) {
            why = "migrating to version " + std::to_string(m.version) + ": " + step.error;
            version = -1;
        }
    }
    if (version < 0) {
        site.Exec("ROLLBACK");
        return false;
    }
    step = site.Exec("COMMIT");
    if (!step.ok) why = step.error;
    return step.ok;
}

}  // namespace

int SiteSchemaVersion() { return std::prev(std::end(kMigrations))->version; }

bool EnsureSiteSchema(SiteConnection& site, std::string& why) {
    const int version = SiteVersion(site, why);
    if (version < 0) return false;
    if (version >= SiteSchemaVersion()) return true;
    return Migrate(site, why);
}
