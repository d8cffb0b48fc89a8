/*
 * Turns record cells into CSV text and appends it to export files: CsvCell quotes one field,
 * JoinedLine joins a row of either form with commas and CR LF, and AppendCsvLine writes one line
 * per call.
 */
#include "app/output/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // Each quote is doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

template <class Cells>
std::string JoinedLine(const Cells& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += ',';
        line += CsvCell(cells[i]);
    }
    line += "\r\n";
    return line;
}

}  // namespace

std::string CsvLine(const CsvRow& cells) { return JoinedLine(cells); }

std::string CsvCellsLine(const std::vector<std::string>& cells) { return JoinedLine(cells); }

bool AppendCsvLine(const std::string& path, const std::string& line, std::string* error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    int failure = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; a partial write advances done and the
            // loop writes the rest.
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A close error counts only when no write failed, so the first error is the one reported.
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        if (error != nullptr) *error = std::strerror(failure);
        return false;
    }
    return true;
}

bool ExportTargetExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

CsvRow RecordCsvRow(const RecordBook& book, std::size_t row) {
    CsvRow cells;
    for (int col = 0; col < RecordBook::kColumnCount; ++col) cells[col] = book.CellText(row, col);
    return cells;
}
