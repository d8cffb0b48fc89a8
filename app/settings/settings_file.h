// The settings file: the eleven values the main window keeps across runs,
// read once at start and rewritten whole at every save. Two of them are the
// record book's counters, which the book owns while the program runs; the
// other nine are the window's stored fields (and the label printer).
#pragma once

#include <cstdint>
#include <string>

#include "app/record_book.h"

struct StoredSettings {
    // Every field starts at its default from the key table
    // (settings_file.cpp), which also names its section and key.
    StoredSettings();

    std::int32_t specialCount;  // SPECIAL_COUNT ticked (1) or not (0)
    std::string logDir;         // the log folder (no built-in folder on Linux)
    std::string logDate;        // the day the stored counters belong to
    std::string exportType;     // exactly "csv" selects CSV export
    std::string customerId;
    std::string productBatch;
    std::string boxNum;  // the Record Count at the last save
    std::string boxCount;
    std::string operatorText;
    // The CUPS queue labels print on; blank for the system's default
    // printer, and then not written at all.
    std::string labelPrinter;
    // [Site] Database=: the libpq connection string of the site database the
    // station's history is also sent to; blank (the default) for none. No
    // password belongs here: libpq reads it from ~/.pgpass or PGPASSFILE.
    std::string siteDatabase;
    // [Site] Station=: the identifier the station's rows go to the site
    // under, in place of the one its history made; blank (the default) for
    // that one, and then not written.
    std::string siteStation;
};

// Where the settings file lies: the program's folder (with its trailing "/")
// and the program file's name without its extension; the file is
// folder + baseName + ".ini".
struct SettingsLocation {
    std::string folder;
    std::string baseName;
};

// Splits the program file's full path ("/opt/tally/tallydesk" gives
// "/opt/tally/" and "tallydesk"; "tallydesk.bin" gives "tallydesk").
SettingsLocation SettingsLocationFor(const std::string& programPath);

// The running program file's full path (/proc/self/exe); blank when unknown.
std::string ProgramFilePath();

// Reads the file into the fields and the counters (Count and Sum). False
// when it cannot be opened or is a symbolic link another user owns (it is
// not followed); every field and counter then keeps its value. A
// key that is missing (or on a line that cannot be read) keeps its field as
// well, so the caller fills in the defaults beforehand.
bool ReadSettingsFile(const SettingsLocation& where, StoredSettings& settings,
                      RecordCounters& counters);

// Writes the fifteen lines of the file (and the label printer's line when
// one is chosen) from the values and the counters as
// given (the caller has already put the check box state into specialCount
// and the Record Count text into boxNum). The new file is written beside
// the old one and renamed over it, so an interrupted save never leaves a
// cut file; it is created under a fresh name that nothing held before (no
// link is followed) and gets the old file's mode through its descriptor. A
// settings file that is a link another user owns is replaced, never
// written through; one of the user's own is followed. When no file can be made beside it (a
// writable settings file in a folder that is not), the file is rewritten in place instead: written
// over from its start, flushed, checked, then cut to length, so a failed
// write never leaves it shorter than before. False, with the reason in
// error when given, if the file cannot be written: a settings file without
// write permission for its owner counts as read-only and keeps its content.
bool WriteSettingsFile(const SettingsLocation& where, const StoredSettings& settings,
                       const RecordCounters& counters, std::string* error = nullptr);

// The day check of the start: the stored counters belong to logDate; on any
// other day (exact comparison) record number and sum restart at 0 and
// logDate becomes today. today is the date part of the current time stamp.
// True when the counters were reset.
bool ApplyDayCheck(const std::string& today, RecordCounters& counters, std::string& logDate);
