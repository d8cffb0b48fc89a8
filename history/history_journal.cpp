/*
 * Keeps entries in an append-only journal file. EntryLine turns each entry into tab-separated,
 * escaped fields, and Checked adds a tab, a 16-digit hex checksum and a newline. Load reads the
 * whole file and keeps only lines that end in a newline and whose checksum matches. The first such
 * "G" line gives the generation, later sound lines are parsed as entries, and every other line is
 * counted as damaged. Append depends on generation_ as Load, an earlier Append or Remove left it:
 * zero with a non-empty file truncates the file and begins a new generation.
 */
#include "history/history_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace history {

namespace {

// FNV-1a, 64 bits: enough to tell a torn or altered line from a sound one.
std::string Checksum(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex(16, '0');
    // Fills the digits from the last one back, one nibble each, so the hash reads most significant
    // digit first and is always zero-padded to exactly 16 characters.
    for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<std::size_t>(i)] = kHex[hash & 15];
    return hex;
}

// Fields are separated by tabs; a tab, newline, carriage return or
// backslash inside one is written as a backslash and a letter, so any
// operator's text stays on its line.
void AddField(std::string& line, const std::string& field) {
    line += '\t';
    for (const char c : field) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
}
void AddField(std::string& line, std::int64_t value) { AddField(line, std::to_string(value)); }

std::vector<std::string> SplitFields(const std::string& line) {
    // Starts with one empty field so the kind letter before the first tab lands in fields[0]. The
    // result is therefore never empty, which ParseEntryLine relies on when it reads f[0]; "R\tx"
    // gives {"R", "x"}.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            // Reverses AddField's escapes: t, n and r become their control characters, and any
            // other character after a backslash is kept as it is, so two backslashes give one.
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool ToInt(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // errno is cleared first because strtoll only sets it on a range error. The parse succeeds
    // only with errno still zero and every character consumed, so "12x" fails.
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}
bool ToInt(const std::string& text, std::int32_t& value) {
    std::int64_t wide = 0;
    // Parses through the 64-bit version and checks the range, so "3000000000" is rejected instead
    // of being narrowed.
    if (!ToInt(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}
bool ToBool(const std::string& text, bool& value) {
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "h.waiting" gives ".", "/h" gives "/" and "/d/h" gives "/d".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& path) {
    // Syncing the directory makes the creation or removal of the journal's name durable, not only
    // its contents. A directory that cannot be opened is passed over silently.
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. A write of zero bytes counts as a failure, so the loop
        // cannot spin without making progress.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The checksum covers exactly the text before the tab added here; Load finds that tab again as the
// line's last one.
std::string Checked(const std::string& line) { return line + '\t' + Checksum(line) + '\n'; }

// Opens the journal as a plain file of this user's, never through a link
// or into a FIFO; -1 with errno set otherwise.
int OpenOwn(const std::string& path, int flags) {
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps open from waiting on a
    // FIFO. fstat then rejects anything that is not a regular file owned by the effective user.
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

std::string EntryLine(const HistoryEntry& entry) {
    std::string line;
    // A record line is "R" followed by fifteen fields, in the order ParseEntryLine reads them
    // back, with booleans written as 0 or 1.
    if (const auto* r = std::get_if<HistoryRecord>(&entry)) {
        line = "R";
        AddField(line, r->station);
        AddField(line, r->recordNumber);
        AddField(line, r->quantity);
        AddField(line, r->quantityText);
        AddField(line, r->runningSum);
        AddField(line, r->operatorName);
        AddField(line, r->customer);
        AddField(line, r->batch);
        AddField(line, r->boxCount);
        AddField(line, r->boxNum);
        AddField(line, r->recordedAt);
        AddField(line, r->recordedAtUtc);
        AddField(line, r->testRecord ? 1 : 0);
        AddField(line, r->specialMerge ? 1 : 0);
        AddField(line, r->captureId);
    } else {
        const auto& e = std::get<HistoryEvent>(entry);
        // An event line is "S" or "E" followed by nine fields.
        line = e.kind == HistoryEvent::Kind::kBatchStart ? "S" : "E";
        AddField(line, e.station);
        AddField(line, e.operatorName);
        AddField(line, e.customer);
        AddField(line, e.batch);
        AddField(line, e.records);
        AddField(line, e.cards);
        AddField(line, e.recordedAt);
        AddField(line, e.recordedAtUtc);
        AddField(line, e.captureId);
    }
    return line;
}

bool ParseEntryLine(const std::string& line, HistoryEntry& entry) {
    const std::vector<std::string> f = SplitFields(line);
    // Sixteen fields means the kind plus fifteen. An "R" line with any other count falls through
    // to the final false.
    if (f[0] == "R" && f.size() == 16) {
        HistoryRecord r;
        r.station = f[1];
        r.quantityText = f[4];
        r.operatorName = f[6];
        r.customer = f[7];
        r.batch = f[8];
        r.boxCount = f[9];
        r.boxNum = f[10];
        r.recordedAt = f[11];
        if (!ToInt(f[2], r.recordNumber) || !ToInt(f[3], r.quantity) ||
            !ToInt(f[5], r.runningSum) || !ToInt(f[12], r.recordedAtUtc) ||
            !ToBool(f[13], r.testRecord) || !ToBool(f[14], r.specialMerge) ||
            !ToInt(f[15], r.captureId))
            return false;
        entry = r;
        return true;
    }
    if ((f[0] == "S" || f[0] == "E") && f.size() == 10) {
        HistoryEvent e;
        e.kind = f[0] == "S" ? HistoryEvent::Kind::kBatchStart : HistoryEvent::Kind::kBatchEnd;
        e.station = f[1];
        e.operatorName = f[2];
        e.customer = f[3];
        e.batch = f[4];
        e.recordedAt = f[7];
        if (!ToInt(f[5], e.records) || !ToInt(f[6], e.cards) || !ToInt(f[8], e.recordedAtUtc) ||
            !ToInt(f[9], e.captureId))
            return false;
        entry = e;
        return true;
    }
    return false;
}

HistoryJournal::HistoryJournal(std::string path) : path_(std::move(path)) {}

std::vector<HistoryEntry> HistoryJournal::Load(std::string& why) {
    std::vector<HistoryEntry> entries;
    // Both counters are reset before anything is read, so a missing file leaves generation 0 and
    // the next Append begins a new journal.
    generation_ = 0;
    damaged_ = 0;
    struct stat st;
    // A path that does not exist is not an error: the result is empty and why is left untouched.
    if (lstat(path_.c_str(), &st) != 0) return entries;
    const int fd = OpenOwn(path_, O_RDONLY);
    if (fd < 0) {
        why = path_ + ": " + std::strerror(errno);
        return entries;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        // After a read error, whatever was read so far is still parsed below.
        if (n < 0) {
            why = path_ + ": " + std::strerror(errno);
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its newline was torn by a crash.
        const bool whole = end != std::string::npos;
        if (!whole) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Moves past the newline. For a torn last line, end equals the text's size, so the loop
        // ends after it.
        start = end + 1;
        const std::size_t tab = line.rfind('\t');
        HistoryEntry entry;
        const bool sound = whole && tab != std::string::npos &&
                           Checksum(line.substr(0, tab)) == line.substr(tab + 1);
        const std::string body = sound ? line.substr(0, tab) : std::string();
        // Only a sound "G" line read while no generation is known sets it. Entry lines before it,
        // and any later "G" line (which ParseEntryLine rejects), are counted as damaged.
        if (sound && generation_ == 0 && body.compare(0, 2, "G\t") == 0) {
            if (!ToInt(body.substr(2), generation_)) ++damaged_;
        } else if (sound && generation_ != 0 && ParseEntryLine(body, entry)) {
            entries.push_back(std::move(entry));
        } else {
            ++damaged_;
        }
    }
    return entries;
}

bool HistoryJournal::Append(const std::vector<HistoryEntry>& entries, std::string& why) {
    const int fd = OpenOwn(path_, O_RDWR | O_CREAT | O_APPEND);
    if (fd < 0) {
        why = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) st.st_size = 0;
    // Without a generation of this run's, what the file holds was taken
    // already (its removal failed) or never had one (a torn first line):
    // it starts again, so no entry is counted under a generation not its own.
    if (generation_ == 0 && st.st_size > 0) {
        if (ftruncate(fd, 0) != 0) {
            why = "cannot write " + path_ + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        st.st_size = 0;
    }
    std::string text;
    if (st.st_size == 0) {
        // A new journal: a new generation, so no count the database holds
        // applies to it.
        std::random_device random;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        // Two random 32-bit draws are combined with the clock and shifted right once, which clears
        // the sign bit. OR-ing with 1 makes the value odd, so it is positive and never the 0 that
        // means "no generation".
        generation_ = static_cast<std::int64_t>(((std::uint64_t{random()} << 32) ^ random() ^
                                                 static_cast<std::uint64_t>(now)) >>
                                                1) |
                      1;
        text = Checked("G\t" + std::to_string(generation_));
    }
    if (st.st_size > 0) {
        // A torn last line ends here, so the next one starts on its own.
        char last = '\n';
        // pread looks at the last byte without moving the file offset. Writes still go to the end
        // because the file was opened with O_APPEND.
        if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text.insert(0, "\n");
    }
    for (const HistoryEntry& entry : entries) text += Checked(EntryLine(entry));
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (!written) {
        why = "cannot write " + path_ + ": " + std::strerror(errno);
        // A part written (a full disk) would be written again with the
        // next append: the file goes back to what it held.
        if (ftruncate(fd, st.st_size) == 0) fsync(fd);
        if (st.st_size == 0) generation_ = 0;
    }
    close(fd);
    // The directory is synced only when this append began the file, because only then has its name
    // or first line just appeared.
    if (written && st.st_size == 0) SyncFolder(path_);
    return written;
}

void HistoryJournal::Remove() {
    // generation_ is cleared even when unlink fails. A file left behind is then truncated by the
    // next Append instead of being continued.
    if (unlink(path_.c_str()) == 0) SyncFolder(path_);
    generation_ = 0;
}

}  // namespace history
