#include "automation/workbook_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "automation/biff8_writer.h"
#include "automation/xlsx_writer.h"

namespace automation {

WorkbookFileFormat FileFormatForName(const std::string& path) {
    static const char kXlsx[] = ".xlsx";
    const std::size_t n = sizeof kXlsx - 1;
    if (path.size() < n) return WorkbookFileFormat::Biff8;
    for (std::size_t i = 0; i < n; ++i) {
        const char c =
            static_cast<char>(std::tolower(static_cast<unsigned char>(path[path.size() - n + i])));
        if (c != kXlsx[i]) return WorkbookFileFormat::Biff8;
    }
    return WorkbookFileFormat::Xlsx;
}

namespace {

// A new, empty file beside `path` that nobody else has: created with
// O_EXCL, so an existing entry (a link planted under the name included) is
// never opened. Mode 0666 lets the umask decide, as for any saved file.
// Empty when the folder cannot take one; errno then says why.
std::string MakeSiblingFile(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "." + base + "." + std::to_string(getpid()) + "-" +
                                      std::to_string(serial.fetch_add(1)) + ".part";
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

}  // namespace

WorkbookResult SaveWorkbookFile(const WorkbookModel& book, const std::string& path,
                                WorkbookFileFormat format) {
    // The workbook is written to a file of its own beside the target and
    // only then renamed over it. Whatever stands under the name (a link, a
    // FIFO that would block an open for writing, a file the operator agreed
    // to replace) is replaced as a name, never written through; a save that
    // fails midway leaves the old file as it was and removes only its own
    // partial file.
    const auto fail = [&path](const std::string& why) {
        return WorkbookResult::Failed("Cannot save \"" + path + "\": " + why);
    };
    // A workbook already there keeps what it was: one that cannot be
    // written is refused as an open for writing would refuse it, and the
    // replacement gets its permissions.
    struct stat existing;
    const bool replacesFile = lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacesFile && access(path.c_str(), W_OK) != 0) return fail(std::strerror(errno));
    const std::string part = MakeSiblingFile(path);
    if (part.empty()) return fail(std::strerror(errno));
    WorkbookResult written =
        format == WorkbookFileFormat::Xlsx ? WriteXlsxFile(book, part) : WriteBiff8File(book, part);
    if (!written.ok()) {
        std::remove(part.c_str());
        // The writers name the file they wrote; the operator knows only hers.
        const std::size_t at = written.message.find(part);
        if (at != std::string::npos) written.message.replace(at, part.size(), path);
        return written;
    }
    if (replacesFile) chmod(part.c_str(), existing.st_mode & 07777);
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        std::remove(part.c_str());
        return fail(std::strerror(cause));
    }
    return WorkbookResult::Ok();
}

}  // namespace automation
