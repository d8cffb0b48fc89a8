/*
 * Opens a path only when the opened descriptor is a regular file, and reads such a file whole
 * under a byte limit. ReadRegularFile opens through OpenRegularFile with links followed, reports
 * its EINVAL as "not a regular file", and checks the size once up front and again while reading.
 * It hands the bytes over only on success.
 */
#include "framework/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFile(const std::string& path, int flags, LinkRule links, unsigned mode) {
    // With O_NONBLOCK, opening a FIFO does not wait for a writer; the type check below then
    // refuses it.
    flags |= O_NONBLOCK | O_CLOEXEC;
    if (links == LinkRule::Refuse) flags |= O_NOFOLLOW;
    const int fd = open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    struct stat status;
    // A failed fstat also reports EINVAL, so it reads as a wrong file type.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                     std::string* why) {
    std::string ignored;
    std::string& reason = why != nullptr ? *why : ignored;
    const int fd = OpenRegularFile(path, O_RDONLY, LinkRule::Follow);
    if (fd < 0) {
        reason =
            errno == EINVAL ? path + ": not a regular file" : path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    bool ok =
        fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_size) <= maxBytes;
    if (!ok) reason = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    std::string data;
    // Read to the end, not to the size seen above: the file may grow or
    // shrink meanwhile, and it still may not pass the limit.
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            reason = path + ": larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
        } else {
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    if (ok) *bytes = std::move(data);
    return ok;
}
