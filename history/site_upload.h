// What the sender says to the site: how far the site holds a station's
// history, and one batch of records and batch events, stored in one
// transaction that passes over every row the site already holds: a batch
// sent twice is stored once. A row the site holds otherwise under the
// same key (another station sends under this one's identity) is kept in
// station_conflicts, never dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_record.h"

class SiteConnection;

// The highest sequence up to upTo the site holds under the station's key
// (records and events alike), 0 when none; -1 with the reason when it
// cannot be asked.
std::int64_t SiteHeldSequence(SiteConnection& site, const std::string& key, std::int64_t upTo,
                              std::string& why);

// What tells one row of a station's history from another of the same
// sequence: its kind and numbers ("" for no row). Two histories that give
// the same print for a sequence are, as far as the site can tell, one.
std::string RowPrint(const HistoryRecord& record);
std::string RowPrint(const HistoryEvent& event);
// The print of the row the site holds under key at sequence, "" when it
// holds none; false with the reason when it cannot be asked.
bool SiteRowPrint(SiteConnection& site, const std::string& key, std::int64_t sequence,
                  std::string& print, std::string& why);

// Stores the rows under their keys (identity.KeyOf), in one transaction;
// a row whose key the site holds with other content goes to the conflicts
// table, and conflicts counts those new there. False with the reason, and
// then nothing of them is stored.
bool SendToSite(SiteConnection& site, const std::vector<HistoryRecord>& records,
                const std::vector<HistoryEvent>& events, const StationIdentity& identity,
                std::int64_t& conflicts, std::string& why);

// Text as the site's UTF-8 columns take it: bytes that are not UTF-8, and
// NUL, which no text column holds, become U+FFFD, so one odd field never
// stops a station's history at the site.
std::string SiteText(const std::string& text);

// A PostgreSQL array literal of the texts, each element quoted.
std::string SiteTextArray(const std::vector<std::string>& texts);
