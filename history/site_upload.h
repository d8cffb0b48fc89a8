// What the sender says to the site: how far the site holds a station's
// history, and one batch of records and batch events, stored in one
// statement (so in one transaction) that passes over every row the site
// already holds: a batch sent twice is stored once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_record.h"

class SiteConnection;

// The highest sequence the site holds of the station (records and events
// alike), 0 when none; -1 with the reason when it cannot be asked.
std::int64_t SiteHeldSequence(SiteConnection& site, const std::string& station, std::string& why);

// What tells one row of a station's history from another of the same
// sequence: its kind and numbers ("" for no row). Two histories that give
// the same print for a sequence are, as far as the site can tell, one.
std::string RowPrint(const HistoryRecord& record);
std::string RowPrint(const HistoryEvent& event);
// The print of the station's row the site holds at sequence, "" when it
// holds none; false with the reason when it cannot be asked.
bool SiteRowPrint(SiteConnection& site, const std::string& station, std::int64_t sequence,
                  std::string& print, std::string& why);

// Stores the rows; false with the reason, and then nothing of them is
// stored.
bool SendToSite(SiteConnection& site, const std::vector<HistoryRecord>& records,
                const std::vector<HistoryEvent>& events, std::string& why);

// Text as the site's UTF-8 columns take it: bytes that are not UTF-8, and
// NUL, which no text column holds, become U+FFFD, so one odd field never
// stops a station's history at the site.
std::string SiteText(const std::string& text);

// A PostgreSQL array literal of the texts, each element quoted.
std::string SiteTextArray(const std::vector<std::string>& texts);
