/*
 * Works out whether a serial device path can be opened and, if not, why, putting a readable note
 * in an OpenCheck. CheckOpens first stats the path and requires a character device, then opens it
 * non-blocking and takes a non-blocking exclusive flock, closing the descriptor before it returns.
 * Each failure becomes a note: a refused permission shows the mode, owner, group membership and
 * advice from PermissionAdvice, and a busy device lists the processes that /proc shows holding the
 * same device number. PermissionAdvice suggests joining a group only when IsSerialGroup accepts
 * it.
 */
#include "tools/port_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tallyprobe {

namespace {

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    // The separator goes only between parts: {"12 (a)", "40 (b)"} gives "12 (a), 40 (b)", and an
    // empty vector gives "".
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string GroupName(gid_t gid) {
    // Falls back to the numeric id when no group entry exists, so a note is still complete.
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string UserName(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

bool InGroup(gid_t gid) {
    // The effective group is checked on its own because getgroups need not list it; if getgroups
    // fails, n is -1, the loop does not run and the answer is false.
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(NGROUPS_MAX));
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    }
    return false;
}

std::string KindOf(mode_t mode) {
    // CheckOpens calls this only after S_ISCHR was false, so the final case covers every remaining
    // kind.
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a device";
}

// "crw-rw---- root:dialout; you are not in group dialout": what a
// supporter needs to see why the open was refused.
std::string PermissionNote(const struct stat& st) {
    char mode[] = "crw-rw-rw-";
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                           S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    // Only the nine permission bits are filled in; the leading 'c' stays fixed because only
    // character devices reach here. For example, mode 0660 gives "crw-rw----".
    for (int i = 0; i < 9; ++i) mode[i + 1] = (st.st_mode & bits[i]) ? "rwxrwxrwx"[i] : '-';
    const std::string groupName = GroupName(st.st_gid);
    const std::string owner = UserName(st.st_uid) + ":" + groupName;
    const std::string member = InGroup(st.st_gid) ? "you are in group " : "you are not in group ";
    return std::string("permission denied: ") + mode + " " + owner + "; " + member + groupName +
           " (" + PermissionAdvice(groupName, st.st_gid) + ")";
}

std::string BusyNote(const std::string& device, const std::string& what) {
    const std::vector<std::string> holders = ProcessesHolding(device);
    // The list can be empty even for a busy device, because other users' /proc fd folders cannot
    // be opened; the wording says so.
    return "busy: " + what + "; " +
           (holders.empty() ? std::string("/proc shows this user no process holding it")
                            : "held by " + Join(holders));
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

bool IsSerialGroup(const std::string& groupName, gid_t gid) {
    // Only the groups distributions make for serial ports and nothing else:
    // a device's group may as well be root, disk or tty, and joining those
    // hands the user the whole machine (its files, its disks, every
    // terminal), far more than one counting machine's port.
    return gid != 0 && (groupName == "dialout" || groupName == "uucp");
}

std::string PermissionAdvice(const std::string& groupName, gid_t gid) {
    const std::string rule = "the tallydesk package's udev rule " + std::string(kUdevRule) +
                             " gives the user at the seat access; install the package, then "
                             "unplug and replug the machine";
    // For example, "dialout" with a nonzero gid gets the advice to join the group, while "tty" or
    // any gid 0 gets a warning against joining it.
    if (IsSerialGroup(groupName, gid)) {
        return rule + "; else add the user to group " + groupName + " and log in again";
    }
    return rule + "; do not add the user to group " + groupName +
           ": it opens far more than this port";
}

OpenCheck CheckOpens(const std::string& device) {
    OpenCheck check;
    struct stat st;
    if (stat(device.c_str(), &st) != 0) {
        check.note = std::string("cannot be reached: ") + std::strerror(errno);
        return check;
    }
    if (!S_ISCHR(st.st_mode)) {
        check.note = "not a character device: it is " + KindOf(st.st_mode);
        return check;
    }
    // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY stops the device from
    // becoming this process's controlling terminal.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            check.note = PermissionNote(st);
        } else if (error == EBUSY) {
            check.note = BusyNote(device, "another program opened it exclusively");
        } else {
            check.note = std::string("cannot be opened: ") + std::strerror(error);
        }
        return check;
    }
    struct stat opened;
    // The opened descriptor is checked again, because the path may have been replaced between the
    // stat and the open.
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
        check.note = "not a character device once opened";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the exclusive lock; any other error is
        // reported as it stands.
        check.note = errno == EWOULDBLOCK
                         ? BusyNote(device, "another program holds its lock")
                         : std::string("cannot be locked: ") + std::strerror(errno);
    } else {
        check.opens = true;
        // Open and locked still counts as opens; other processes that opened it without a lock are
        // only noted.
        const std::vector<std::string> holders = ProcessesHolding(device);
        if (!holders.empty()) check.note = "also open in " + Join(holders);
    }
    close(fd);  // releases the lock
    return check;
}

std::vector<std::string> ProcessesHolding(const std::string& device) {
    std::vector<std::string> holders;
    struct stat target;
    // Matching is by st_rdev, so any path or link to the same device counts, not just this name.
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only all-digit names under /proc are process folders.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // This process is skipped, because CheckOpens calls this while its own descriptor is still
        // open and would otherwise list itself.
        if (pid == self) continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) continue;  // another user's process
        bool holds = false;
        while (const dirent* fd = readdir(fds)) {
            struct stat st;
            if (fd->d_name[0] == '.') continue;
            // stat follows the fd link to what the process opened.
            if (stat((fdDir + "/" + fd->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == target.st_rdev) {
                holds = true;
                break;
            }
        }
        closedir(fds);
        // Each entry is the pid followed by the first line of its comm file, for example "4321
        // (name)".
        if (holds) holders.push_back(pid + " (" + FirstLine("/proc/" + pid + "/comm") + ")");
    }
    closedir(proc);
    return holders;
}

}  // namespace tallyprobe
