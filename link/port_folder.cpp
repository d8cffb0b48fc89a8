#include "link/port_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tallylink {

namespace {

// The path the kernel knows for an open folder, for messages only; the
// checks never go by it.
std::string PathOf(int fd, const std::string& otherwise) {
    char path[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : otherwise;
}

std::string OwnerFault(const struct stat& st) {
    if (st.st_uid == getuid() || st.st_uid == 0) return "";
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to uid " +
           std::to_string(getuid());
}

// The port directory itself: others may not even add an entry to it.
std::string DirectoryFault(const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return "is not a directory";
    const std::string owner = OwnerFault(st);
    if (!owner.empty()) return owner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by others";
    return "";
}

// A folder above it: others may add entries to root's sticky folders
// (/tmp), but not rename or remove ours, so the way down stays ours.
std::string ParentFault(const struct stat& st) {
    const std::string owner = OwnerFault(st);
    if (!owner.empty()) return owner;
    const bool sharedButSafe = (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedButSafe)
        return "may be written by others";
    return "";
}

// The folder that holds the fallback port directory in /tmp: anyone can
// make /tmp/tallylink-<uid> before us, so only one of the user's own that
// nobody else can even look into is taken.
std::string PrivateFault(const struct stat& st) {
    if (st.st_uid != getuid()) {
        return "belongs to uid " + std::to_string(st.st_uid) + ", not to uid " +
               std::to_string(getuid());
    }
    const unsigned mode = st.st_mode & 07777;
    if (mode != 0700) {
        char text[64];
        std::snprintf(text, sizeof text, "has mode %04o, not 0700", mode);
        return text;
    }
    return "";
}

std::string ErrorText(int errnum) { return std::strerror(errnum); }

}  // namespace

std::string FallbackPortFolder() { return "/tmp/tallylink-" + std::to_string(getuid()); }

UniqueFd OpenTrustedPortDirectory(const std::string& dir, std::string* why) {
    why->clear();
    std::string path = dir;
    // "ports/" would follow a link named ports; the checks are for the
    // entry itself.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const bool fallback = path == FallbackPortFolder() + "/ports";
    if (fallback) {
        // Made private when missing; one found there is checked below.
        mkdir(FallbackPortFolder().c_str(), 0700);
    }

    UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) {
        const int e = errno;
        if (e == ENOENT) return folder;  // nothing to list
        // A link in the directory's place fails as ELOOP or, with
        // O_DIRECTORY, as ENOTDIR; lstat tells which it was.
        struct stat st;
        const bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        *why = link ? "it is a symbolic link" : ErrorText(e);
        return folder;
    }
    struct stat st;
    if (fstat(folder.Get(), &st) != 0) {
        *why = ErrorText(errno);
        return UniqueFd();
    }
    const std::string fault = DirectoryFault(st);
    if (!fault.empty()) {
        *why = "it " + fault;
        return UniqueFd();
    }

    // Up to /, each folder opened from the one below it. O_PATH needs only
    // the right to pass through a folder, not to read it.
    UniqueFd below(dup(folder.Get()));
    struct stat belowStat = st;
    for (int level = 1; below.Valid(); ++level) {
        UniqueFd parent(openat(below.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parentStat;
        if (!parent.Valid() || fstat(parent.Get(), &parentStat) != 0) {
            *why = "a folder above it cannot be looked at: " + ErrorText(errno);
            return UniqueFd();
        }
        // "/" is its own parent.
        if (parentStat.st_dev == belowStat.st_dev && parentStat.st_ino == belowStat.st_ino) {
            return folder;
        }
        std::string parentFault = ParentFault(parentStat);
        if (parentFault.empty() && fallback && level == 1) parentFault = PrivateFault(parentStat);
        if (!parentFault.empty()) {
            *why = "the folder above it, " + PathOf(parent.Get(), "(unknown)") + ", " + parentFault;
            return UniqueFd();
        }
        below = std::move(parent);
        belowStat = parentStat;
    }
    *why = "a folder above it cannot be looked at: " + ErrorText(errno);
    return UniqueFd();
}

}  // namespace tallylink
