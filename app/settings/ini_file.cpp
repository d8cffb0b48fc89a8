#include "app/settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/regular_file.h"

// Searches go byte by byte. Texts are UTF-8, whose multi-byte characters are
// made of bytes 0x80 and up only, so "[" and "=" are never found inside a
// character, and a valid UTF-8 key can only match at a character start.

CIniFile::CIniFile()
    : m_file(nullptr), m_writeFailed(false), m_rewrite(false), m_read(false), m_nextLine(0) {}

CIniFile::~CIniFile() { CIniFile::Close(); }

void CIniFile::SetFolder(const std::string& folder) { m_strFolder = folder; }

void CIniFile::SetFileName(const std::string& base) { m_strFileName = base + ".ini"; }

int CIniFile::Open(const char* mode) {
    Close();
    m_file = std::fopen(Path().c_str(), mode);
    m_writeFailed = false;
    m_rewrite = false;
    return m_file != nullptr ? 1 : 0;
}

int CIniFile::OpenForRewrite() {
    Close();
    const int fd = OpenRegularFile(Path(), O_WRONLY, LinkRule::Follow);
    if (fd < 0) return 0;
    m_file = fdopen(fd, "wb");  // "w" on a descriptor truncates nothing
    if (m_file == nullptr) {
        ::close(fd);
        return 0;
    }
    m_writeFailed = false;
    m_rewrite = true;
    return 1;
}

int CIniFile::OpenForRead() {
    Close();
    // The whole file is read once here and the lookups scan the lines in
    // memory: each lookup starting again from the top of the file on the
    // disk made a large file slow to load. A FIFO, a device or a folder in
    // the file's place, and a file larger than any the program writes, are
    // not read at all (a FIFO would block the start for good).
    std::string content;
    if (!ReadRegularFile(Path(), kMaxReadBytes, &content)) return 0;
    // Text mode: LF ends a line, a CR right before it belongs to the line
    // end; a last line without a line end is still a line.
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended) end = content.size();
        std::string line = content.substr(start, end - start);
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
    m_read = true;
    m_nextLine = 0;
    return 1;
}

int CIniFile::OpenForWrite() { return Open("wbe"); }

int CIniFile::CreateNew() {
    Close();
    const int fd =
        ::open(Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return 0;
    }
    m_writeFailed = false;
    m_rewrite = false;
    return 1;
}

int CIniFile::SetMode(unsigned mode) {
    if (m_file == nullptr) return 0;
    return fchmod(fileno(m_file), static_cast<mode_t>(mode)) == 0 ? 1 : 0;
}

int CIniFile::Close() {
    m_read = false;
    m_lines.clear();
    m_nextLine = 0;
    if (m_file == nullptr) return 1;
    if (m_rewrite && !m_writeFailed) {
        // Everything is on the disk before the old tail goes.
        const long length = std::ftell(m_file);
        if (length < 0 || std::fflush(m_file) != 0 || fsync(fileno(m_file)) != 0 ||
            ftruncate(fileno(m_file), static_cast<off_t>(length)) != 0)
            m_writeFailed = true;
    }
    m_rewrite = false;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed && !m_writeFailed ? 1 : 0;
}

bool CIniFile::StatusOk() const {
    // Read: the lines are in memory, nothing can fail any more.
    if (m_read) return true;
    if (m_file == nullptr) return false;
    struct stat status;
    return fstat(fileno(m_file), &status) == 0;
}

bool CIniFile::ReadLine(std::string& line) {
    if (m_nextLine >= m_lines.size()) return false;
    line = m_lines[m_nextLine++];
    return true;
}

int CIniFile::FindSection(const std::string& text) {
    if (!m_read) return 0;
    m_nextLine = 0;
    std::string line;
    while (ReadLine(line)) {
        if (line.find(text) != std::string::npos) return 1;
    }
    return 0;
}

bool CIniFile::LookUp(const std::string& section, const std::string& key, std::string& value) {
    if (!m_read || !StatusOk()) return false;
    if (!FindSection(section)) return false;
    std::string line;
    while (ReadLine(line)) {
        const std::size_t equals = line.find('=');
        const std::string keyPart =
            equals == std::string::npos ? std::string() : line.substr(0, equals);
        // Section lines are passed over by the "[" in front of any "=";
        // a "[" in a value does not hide the line, so a text holding one
        // comes back from the file as it was saved.
        if (keyPart.find('[') != std::string::npos) continue;
        if (keyPart.empty()) continue;
        // Containment, not equality: "SpecialCount" answers a lookup of "Count".
        if (keyPart.find(key) == std::string::npos) continue;
        value = TrimSpaces(line.substr(equals + 1));
        return true;
    }
    return false;
}

int CIniFile::ReadKeyString(const std::string& section, const std::string& key, std::string& out) {
    std::string value;
    if (!LookUp(section, key, value)) return 0;
    out = value;
    return 1;
}

int CIniFile::ReadKeyInt(const std::string& section, const std::string& key, std::int32_t& out) {
    std::string value;
    if (!LookUp(section, key, value)) return 0;
    out = IniTextToInt(value);
    return 1;
}

int CIniFile::ReadKeyLong(const std::string& section, const std::string& key, std::int32_t& out) {
    std::string value;
    if (!LookUp(section, key, value)) return 0;
    out = IniTextToCounter(value);
    return 1;
}

namespace {

// The number of the text as the lookups read it, held just past the 32-bit
// unsigned range: leading white space, an optional sign, digits up to the
// first non-digit; no digits gives 0.
long long IniTextToWide(const std::string& text) {
    std::size_t i = 0;
    // The white space strtol skips in the C locale.
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, saturating just past the 32-bit range.
    const long long limit = 4294967296LL;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) magnitude = limit + 1;
    }
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::int32_t IniTextToInt(const std::string& text) {
    const long long value = IniTextToWide(text);
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

std::int32_t IniTextToCounter(const std::string& text) {
    // The unsigned numbers 2147483648 to 4294967295 are the 32 bits of a
    // counter that wrapped past 2147483647 (they are written unsigned):
    // read back, they are the same negative figures the window showed.
    const long long value = IniTextToWide(text);
    if (value > 4294967295LL) return 2147483647;
    if (value < -2147483648LL) return -2147483647 - 1;
    const auto bits = static_cast<std::uint32_t>(value);
    std::int32_t out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

std::string CIniFile::TrimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

int CIniFile::Write(const std::string& text) {
    if (!StatusOk()) return 0;
    // Text mode: every LF goes out as CR LF, also one inside a value.
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
        m_writeFailed = true;
        return 0;
    }
    return 1;
}

int CIniFile::WriteSection(const std::string& name) { return Write("[" + name + "]\n"); }

int CIniFile::WriteKeyString(const std::string& key, const std::string& value) {
    return Write(key + "=" + value + "\n");
}

int CIniFile::WriteKeyInt(const std::string& key, std::int32_t value) {
    return Write(key + "=" + std::to_string(value) + "\n");
}

int CIniFile::WriteKeyULong(const std::string& key, std::uint32_t value) {
    return Write(key + "=" + std::to_string(value) + "\n");
}

int CIniFile::WriteText(const std::string& text) { return Write(text); }

int CIniFile::FlushToDisk() {
    if (!StatusOk()) return 0;
    if (std::fflush(m_file) != 0 || fsync(fileno(m_file)) != 0) {
        m_writeFailed = true;
        return 0;
    }
    return m_writeFailed ? 0 : 1;
}
