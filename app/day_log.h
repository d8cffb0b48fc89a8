// The day log: a plain-text file per day with a header line, batch headers,
// one line per captured quantity and batch ends. Every line ends in CR LF.
//
// Each writer opens the file, writes and closes it again; no handle is held
// between writes. The formatters take the local time from the caller.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The header line, always at offset 0 of a day log (26 bytes).
extern const char kDayLogHeader[];

// Where the day log of a date lies.
struct DayLogPlace {
    std::string path;  // the day log itself
    // The Record folder beside the program, with its trailing "/", when the
    // log folder is blank; blank otherwise (the caller's remembered Record
    // folder then stays as it was).
    std::string recordFolder;
};

// logDir non-blank: logDir + "/" + date + ".log" (no "/" added when logDir
// already ends in one). Otherwise programFolder + "Record/" + date + ".log".
// date is YYYY-MM-DD. Creates nothing.
DayLogPlace ChooseDayLogPlace(const std::string& logDir, const std::string& programFolder,
                              const std::string& date);

// ChooseDayLogPlace, then creates the Record folder when it is the one
// chosen (a failure, such as an existing folder, is ignored). A chosen log
// folder is never created.
DayLogPlace PrepareDayLogPlace(const std::string& logDir, const std::string& programFolder,
                               const std::string& date);

// Creates the day log when missing (never truncating it) and writes the
// header at offset 0; an existing day log already starts with it, so its
// content stays. False when the file cannot be opened, created or written,
// and when the name is a symbolic link or anything but a regular file
// (nothing is written through it then).
bool WriteDayLogHeader(const std::string& path);

// "  HH:MM:SS :" + text + CR LF.
std::string DayLogValueLine(const std::tm& local, const std::string& text);
// "------MM/DD/YYYY  HH:MM  BATCH -------- " + CR LF: month first, and the
// four-digit year although its format asks for two digits.
std::string DayLogBatchHeaderLine(const std::tm& local);
// "ProductBatch:" batch, "Operator:" op and "SCAN RESULT:", each + CR LF.
std::string DayLogBatchHeaderBody(const std::string& productBatch, const std::string& op);
// "----SUM IS :" + sum + " " + CR LF.
std::string DayLogBatchSumLine(std::int32_t totalSum);
// "-------------BATCH  END------------- " + CR LF.
extern const char kDayLogBatchEndLine[];
// The whole batch header block: its line and body, as WriteBatchHeader
// writes them.
std::string DayLogBatchHeader(const std::tm& local, const std::string& productBatch,
                              const std::string& op);
// The whole batch end block: the SUM line and the end line.
std::string DayLogBatchEnd(std::int32_t totalSum);

// Opens an existing day log for appending, refusing what WriteDayLogHeader
// refuses; never creates one. -1 with errno set when it cannot.
int OpenDayLogForAppend(const std::string& path);

// The writers below append to an existing day log only: when the file is
// missing, cannot be opened or is not a regular file under its own name
// (see WriteDayLogHeader) they write nothing and return false, and the
// caller decides what becomes of the lines (the window queues them,
// app/day_log_queue.h).
bool AppendValueLine(const std::string& path, const std::tm& local, const std::string& text);
// Appends lines already laid out (value lines of one fetch) in one opening.
bool AppendDayLogBlock(const std::string& path, const std::string& lines);
bool AppendBatchHeader(const std::string& path, const std::tm& local,
                       const std::string& productBatch, const std::string& op);
bool AppendBatchEnd(const std::string& path, std::int32_t totalSum);
