#include "app/settings/log_housekeeping.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

std::string LogFolderToClear(const std::string& logDir, const std::string& recordFolder) {
    return logDir.empty() ? recordFolder : logDir;
}

bool IsDayLogName(const std::string& name) {
    // "2014-08-10.log": digits and dashes in their places, then ".log".
    static const char kShape[] = "dddd-dd-dd.log";
    if (name.size() != sizeof kShape - 1) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (kShape[i] == 'd') {
            if (!std::isdigit(c)) return false;
        } else if (std::tolower(c) != kShape[i]) {
            return false;
        }
    }
    return true;
}

DayLogDeletion DeleteDayLogs(const std::string& folder) {
    DayLogDeletion result;
    // Everything below goes through this handle (openat/unlinkat): the
    // search never depends on the current directory, so a folder that cannot
    // be opened can never make it search and delete in some other folder.
    if (folder.empty()) {
        result.why = "no log folder";
        return result;
    }
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dirFd < 0 ? nullptr : fdopendir(dirFd);
    if (dir == nullptr) {
        result.why = std::strerror(errno);
        if (dirFd >= 0) close(dirFd);
        return result;
    }
    result.folderOpened = true;

    // Names are collected first: deleting while reading the folder may make
    // readdir skip entries.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (IsDayLogName(entry->d_name)) names.push_back(entry->d_name);
    }

    for (const std::string& name : names) {
        struct stat status;
        if (fstatat(dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        // A read-only file needs no attribute change here: deleting a name is
        // governed by the folder's permissions, not by the file's mode.
        if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) {
            ++result.deleted;
        } else if (errno != ENOENT) {  // gone meanwhile: nothing is left
            if (result.left++ == 0) result.why = std::strerror(errno);
        }
    }
    closedir(dir);  // closes dirFd as well
    return result;
}

std::string DayLogDeletionReport(const DayLogDeletion& result, const std::string& folder) {
    if (!result.folderOpened)
        return "No log file deleted: cannot open the folder " + folder + " (" + result.why + ")";
    if (result.left == 0) return "Delete all Log file Success!";
    return std::to_string(result.left) + (result.left == 1 ? " log file" : " log files") +
           " could not be deleted from " + folder + " (" + result.why + "); " +
           std::to_string(result.deleted) + " deleted.";
}
