// The spool's files on POSIX: every operation opens the state folder without
// following a link, checks it through that descriptor, and works relative to
// it, so the folder cannot be swapped for another between check and use.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/failure_report.h"
#include "link/spool_file.h"
#include "link/unique_fd.h"

namespace tallylink {
namespace {

std::string Failure(const std::string& what, const std::string& path, int errnum) {
    return what + " " + path + ": " + SystemErrorText(errnum);
}

// The state folder, opened and trusted, or an invalid descriptor with
// *error set. errno is ENOENT afterwards when the folder is missing.
UniqueFd OpenTrustedFolder(const std::string& folder, std::string* error) {
    if (folder.empty()) {
        *error = "no state folder: neither XDG_STATE_HOME nor HOME is set";
        errno = EINVAL;
        return UniqueFd();
    }
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) {
        const int err = errno;
        *error = err == ELOOP || err == ENOTDIR
                     ? "the state folder " + folder + " is a link or not a folder"
                     : Failure("cannot open the state folder", folder, err);
        errno = err;
        return UniqueFd();
    }
    struct stat st {};
    if (fstat(dir.Get(), &st) != 0) {
        *error = Failure("cannot examine the state folder", folder, errno);
        return UniqueFd();
    }
    // Another user who owns the folder, or may write to it, could plant or
    // swap the spool and have records handed out that were never counted.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = "the state folder " + folder +
                 " is not trusted: it must belong to this user and be writable by no one else";
        errno = EPERM;
        return UniqueFd();
    }
    return dir;
}

// mkdir -p with mode 0700 for every folder it makes.
bool MakeFolders(const std::string& folder, std::string* error) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = Failure("cannot create the state folder", part, errno);
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string SpoolFolderPath() {
    const char* state = getenv("XDG_STATE_HOME");
    // The XDG rule: a relative value is invalid and is ignored.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tallylink";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/tallylink";
    return "";
}

SpoolRead ReadSpoolFile(const std::string& folder, const std::string& name, std::size_t maxBytes,
                        std::string* bytes, std::string* error) {
    UniqueFd dir = OpenTrustedFolder(folder, error);
    if (!dir.Valid()) return errno == ENOENT ? SpoolRead::kMissing : SpoolRead::kFailed;
    // O_NONBLOCK: a FIFO planted at the name must not hang the fetch.
    UniqueFd file(openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid()) {
        if (errno == ENOENT) return SpoolRead::kMissing;
        if (errno == ELOOP) return SpoolRead::kNotAFile;
        *error = Failure("cannot open", folder + "/" + name, errno);
        return SpoolRead::kFailed;
    }
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) {
        *error = Failure("cannot examine", folder + "/" + name, errno);
        return SpoolRead::kFailed;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
        return SpoolRead::kNotAFile;
    }
    // Copied in with another user's files, or planted: its records were
    // never counted here.
    if (st.st_uid != geteuid()) {
        *error = "it belongs to another user";
        return SpoolRead::kNotAFile;
    }
    bytes->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Failure("cannot read", folder + "/" + name, errno);
            return SpoolRead::kFailed;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
        // A file that grows while read is not one of ours.
        if (bytes->size() > maxBytes) return SpoolRead::kNotAFile;
    }
    return SpoolRead::kRead;
}

bool WriteSpoolFile(const std::string& folder, const std::string& name, const std::string& bytes,
                    std::string* error) {
    if (!folder.empty() && !MakeFolders(folder, error)) return false;
    UniqueFd dir = OpenTrustedFolder(folder, error);
    if (!dir.Valid()) return false;
    // The pid keeps two processes with the same machine apart; a stale one
    // of a killed process with a recycled pid is removed first.
    const std::string temp = name + ".tmp-" + std::to_string(getpid());
    unlinkat(dir.Get(), temp.c_str(), 0);
    UniqueFd file(openat(dir.Get(), temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        *error = Failure("cannot create", folder + "/" + temp, errno);
        return false;
    }
    if (!WriteAll(file.Get(), bytes) || fdatasync(file.Get()) != 0) {
        *error = Failure("cannot write", folder + "/" + temp, errno);
        unlinkat(dir.Get(), temp.c_str(), 0);
        return false;
    }
    file.Reset();
    if (renameat(dir.Get(), temp.c_str(), dir.Get(), name.c_str()) != 0) {
        *error = Failure("cannot rename to", folder + "/" + name, errno);
        unlinkat(dir.Get(), temp.c_str(), 0);
        return false;
    }
    if (fsync(dir.Get()) != 0) {
        *error = Failure("cannot sync the state folder", folder, errno);
        return false;
    }
    return true;
}

bool RemoveSpoolFile(const std::string& folder, const std::string& name, std::string* error) {
    UniqueFd dir = OpenTrustedFolder(folder, error);
    if (!dir.Valid()) return errno == ENOENT;
    if (unlinkat(dir.Get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) return true;
        *error = Failure("cannot remove", folder + "/" + name, errno);
        return false;
    }
    if (fsync(dir.Get()) != 0) {
        *error = Failure("cannot sync the state folder", folder, errno);
        return false;
    }
    return true;
}

bool SpoolFileExists(const std::string& folder, const std::string& name) {
    std::string ignored;
    UniqueFd dir = OpenTrustedFolder(folder, &ignored);
    struct stat st {};
    return dir.Valid() && fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool MoveSpoolFileAside(const std::string& folder, const std::string& name,
                        const std::string& aside, std::string* error) {
    UniqueFd dir = OpenTrustedFolder(folder, error);
    if (!dir.Valid()) return false;
    if (renameat(dir.Get(), name.c_str(), dir.Get(), aside.c_str()) != 0) {
        *error = Failure("cannot move aside", folder + "/" + name, errno);
        return false;
    }
    fsync(dir.Get());
    return true;
}

void SpoolLock::Release() {
    if (handle_ == kNone) return;
    // Removed while still locked: a process that opened the file before
    // and locks it after this finds its file has no name any more and
    // tries again, so no two ever hold one machine's lock.
    unlinkat(static_cast<int>(folder_), name_.c_str(), 0);
    close(static_cast<int>(handle_));
    close(static_cast<int>(folder_));
    handle_ = kNone;
    folder_ = kNone;
}

SpoolLockResult LockSpool(const std::string& folder, const std::string& name, bool makeFolder,
                          SpoolLock* lock, std::string* error) {
    lock->Release();
    if (makeFolder && !folder.empty() && !MakeFolders(folder, error)) {
        return SpoolLockResult::kFailed;
    }
    UniqueFd dir = OpenTrustedFolder(folder, error);
    if (!dir.Valid()) return errno == ENOENT ? SpoolLockResult::kMissing : SpoolLockResult::kFailed;
    const std::string path = folder + "/" + name;
    // A few rounds at most: each one lost means another holder let go.
    for (int round = 0; round < 8; ++round) {
        UniqueFd file(openat(dir.Get(), name.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (!file.Valid()) {
            *error = errno == ELOOP ? "the lock " + path + " is a link"
                                    : Failure("cannot open the lock", path, errno);
            return SpoolLockResult::kFailed;
        }
        struct stat st {};
        if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            *error = "the lock " + path + " is not a file of this user's";
            return SpoolLockResult::kFailed;
        }
        if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return SpoolLockResult::kBusy;
            *error = Failure("cannot lock", path, errno);
            return SpoolLockResult::kFailed;
        }
        struct stat named {};
        if (fstatat(dir.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
            continue;  // released and removed by its holder meanwhile
        }
        lock->handle_ = file.Release();
        lock->folder_ = dir.Release();
        lock->name_ = name;
        return SpoolLockResult::kTaken;
    }
    *error = "the lock " + path + " keeps changing";
    return SpoolLockResult::kFailed;
}

}  // namespace tallylink
