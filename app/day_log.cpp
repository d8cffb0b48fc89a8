/*
 * Builds the day log's texts and writes them to the file. The formatters lay out the header,
 * value, batch header and batch end lines, each ending in CR LF. WriteDayLogHeader alone may
 * create the file: it opens without truncating and writes the header at offset 0, so an existing
 * log keeps its lines. Every append writer opens with O_APPEND but not O_CREAT, so it fails until
 * the header writer has made the file. Each write opens, writes and closes the file again, and
 * every open refuses a symbolic link through OpenRegularFile.
 */
#include "app/day_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/regular_file.h"

const char kDayLogHeader[] = "--NEW_RECORD LOG FILE-- \r\n";
const char kDayLogBatchEndLine[] = "-------------BATCH  END------------- \r\n";

namespace {

// Writes all of text, going on after short writes and interrupts.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is simply tried again.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A day log is only ever a regular file under its own name. A symbolic
// link carrying the name would have the header written over the first bytes
// of whatever it points at, a FIFO would hang the window: both count as a
// day log that cannot be opened.
int OpenDayLogFile(const std::string& path, int flags) {
    return OpenRegularFile(path, flags, LinkRule::Refuse);
}

// Appends text through one open; false when the file cannot be opened or
// the text cannot be written.
bool AppendText(const std::string& path, const std::string& text) {
    const int fd = OpenDayLogForAppend(path);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    // A close that fails also makes the append report false, even when every write went through.
    if (close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

int OpenDayLogForAppend(const std::string& path) {
    return OpenDayLogFile(path, O_WRONLY | O_APPEND);
}

DayLogPlace ChooseDayLogPlace(const std::string& logDir, const std::string& programFolder,
                              const std::string& date) {
    DayLogPlace place;
    if (!logDir.empty()) {
        place.path = logDir;
        // back() is safe here because logDir is non-empty; "/data/logs" and "/data/logs/" both
        // give "/data/logs/" + date + ".log".
        if (place.path.back() != '/') place.path += '/';
        place.path += date + ".log";
    } else {
        place.recordFolder = programFolder + "Record/";
        place.path = place.recordFolder + date + ".log";
    }
    return place;
}

DayLogPlace PrepareDayLogPlace(const std::string& logDir, const std::string& programFolder,
                               const std::string& date) {
    DayLogPlace place = ChooseDayLogPlace(logDir, programFolder, date);
    // The result of mkdir is ignored, so an existing folder does no harm; the later open decides
    // whether the log can be used.
    if (!place.recordFolder.empty()) mkdir(place.recordFolder.c_str(), 0777);
    return place;
}

bool WriteDayLogHeader(const std::string& path) {
    // Without O_TRUNC an existing log keeps its content, and the header overwrites only its first
    // bytes, which already hold the same text.
    const int fd = OpenDayLogFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    const std::string header = kDayLogHeader;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < header.size()) {
        // pwrite at offset done puts each part of the header right after the part before it,
        // whatever the file's position.
        const ssize_t n =
            pwrite(fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            // An interrupted call is tried again; any other error ends the loop and returns false.
            ok = errno == EINTR;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

std::string DayLogValueLine(const std::tm& local, const std::string& text) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "  %.2d:%.2d:%.2d :", local.tm_hour, local.tm_min,
                  local.tm_sec);
    return prefix + text + "\r\n";
}

std::string DayLogBatchHeaderLine(const std::tm& local) {
    char line[96];
    // The month is tm_mon plus 1 and the year tm_year plus 1900; the long long arguments match
    // %lld.
    std::snprintf(line, sizeof line, "------%.2lld/%.2d/%.2lld  %.2d:%.2d  BATCH -------- \r\n",
                  local.tm_mon + 1LL, local.tm_mday, local.tm_year + 1900LL, local.tm_hour,
                  local.tm_min);
    return line;
}

std::string DayLogBatchHeaderBody(const std::string& productBatch, const std::string& op) {
    return "ProductBatch:" + productBatch + "\r\n" + "Operator:" + op + "\r\n" + "SCAN RESULT:\r\n";
}

std::string DayLogBatchSumLine(std::int32_t totalSum) {
    char line[48];
    // The cast matches the int that %d expects.
    std::snprintf(line, sizeof line, "----SUM IS :%d \r\n", static_cast<int>(totalSum));
    return line;
}

std::string DayLogBatchHeader(const std::tm& local, const std::string& productBatch,
                              const std::string& op) {
    return DayLogBatchHeaderLine(local) + DayLogBatchHeaderBody(productBatch, op);
}

std::string DayLogBatchEnd(std::int32_t totalSum) {
    return DayLogBatchSumLine(totalSum) + kDayLogBatchEndLine;
}

bool AppendValueLine(const std::string& path, const std::tm& local, const std::string& text) {
    return AppendText(path, DayLogValueLine(local, text));
}

bool AppendDayLogBlock(const std::string& path, const std::string& lines) {
    return AppendText(path, lines);
}

bool AppendBatchHeader(const std::string& path, const std::tm& local,
                       const std::string& productBatch, const std::string& op) {
    return AppendText(path, DayLogBatchHeader(local, productBatch, op));
}

bool AppendBatchEnd(const std::string& path, std::int32_t totalSum) {
    return AppendText(path, DayLogBatchEnd(totalSum));
}
