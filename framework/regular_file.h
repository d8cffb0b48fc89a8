// Opening and reading files that must be plain files: the settings file,
// the day log and the logo. A FIFO, a device or a folder put in their place
// is refused at once instead of blocking the window or being written into.
// POSIX only (no Qt): the settings code uses it as well.
#pragma once

#include <cstddef>
#include <string>

enum class LinkRule {
    Follow,  // a symbolic link to a regular file is fine
    Refuse,  // the name itself must be the regular file
};

// open(2) with O_NONBLOCK (a FIFO never blocks the open) and O_CLOEXEC
// added, then the opened file must be a regular file. -1 with errno set
// otherwise (ELOOP for a refused link, EINVAL for a FIFO, device or folder).
// The descriptor is left non-blocking, which a regular file ignores.
int OpenRegularFile(const std::string& path, int flags, LinkRule links, unsigned mode = 0666);

// Reads the whole of a regular file of at most maxBytes bytes (links are
// followed). False, with the reason in why when given, when the file is
// missing, not a regular file, larger than maxBytes or unreadable.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* bytes,
                     std::string* why = nullptr);
