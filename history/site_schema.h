// The site database's tables, made by the stations themselves: a numbered
// list of migrations, each applied once in order and recorded in
// schema_version. They only ever add (tables, columns, indexes), so a
// station of an older version keeps sending to a site a newer one has
// migrated. docs/site-database.md describes the tables as the interface
// other tools query.
#pragma once

#include <string>

class SiteConnection;

// The newest schema version this program knows.
int SiteSchemaVersion();

// Brings the site's schema up to SiteSchemaVersion() when it is older
// (or missing). Several stations starting at once take turns through an
// advisory lock; a site already up to date is only read, so a station
// whose role may not create tables still sends. False with the reason.
bool EnsureSiteSchema(SiteConnection& site, std::string& why);
