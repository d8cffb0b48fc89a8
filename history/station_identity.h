// Who the station is to the site: a random identifier made once, when its
// history database is made, and kept in it (table `station`), so two PCs
// never share one by accident, also when they share a host name. The host
// name stays beside it as the readable label of the rows.
//
// A database older than identities, or one whose identity was replaced,
// remembers the key its rows up to a sequence were sent under (the former
// key and the sequence it covers): those rows keep it at the site, the
// later ones go under the identifier.
#pragma once

#include <cstdint>
#include <string>

namespace history {

class SqliteConnection;

// A new identifier: 128 random bits written as a UUID (version 4).
std::string NewStationId();

// The station table's SQL, for the schema's migration.
extern const char kStationTableSql[];

// Gives a database its first identifier (inside the migration's
// transaction). Rows it holds already were sent under their host name:
// that name and the last sequence become the former key. SQLITE_OK or the
// code.
int MakeStationIdentity(SqliteConnection& db);

// Where the file lies ("<device>:<inode>"), checked at each opening: a
// file found elsewhere than it was last opened was copied (a second PC
// given a copy of this station's history, a backup put back), and the copy
// takes a new identifier, its rows up to then staying under the one it had
// (the former key). moved: the program itself made the file anew there
// (a deleted file rescued): its place is only noted. renewed: the new
// identifier, "" when none was made. SQLITE_OK or the code.
int CheckStationPlace(SqliteConnection& db, const std::string& place, bool moved,
                      std::string& renewed);

// Reads the identity into the fields; SQLITE_OK or the code.
int ReadStationIdentity(SqliteConnection& db, std::string& id, std::string& formerKey,
                        std::int64_t& formerThrough);

}  // namespace history
