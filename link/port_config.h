// Opening the machine's device and putting the line into the shape the
// machine speaks: raw bytes, 115200 baud, 8 data bits, no parity, one stop
// bit, DTR and RTS raised.
#pragma once

#include <string>

#include "link/unique_fd.h"

namespace tallylink {

// The first configuration step that failed, under the name operators and
// support know from the Windows build, with its errno; step is null when
// every step went through.
struct ConfigFailure {
    const char* step = nullptr;
    int errnum = 0;
};

// Opens devicePath for exclusive use. Only a terminal character device is a
// port: a regular file, a FIFO, a directory or /dev/null in its place is
// refused before anything is written to it, and the check is made again on the opened
// descriptor so a device swapped in between does not count. Invalid when
// the device cannot be opened, is no character device, or is in use.
UniqueFd OpenExclusive(const std::string& devicePath);

// Configures the opened line. Steps after the first failure are skipped;
// the line keeps whatever settings it took.
ConfigFailure ConfigureLine(int fd);

// Gives the device up. The exclusive mode goes first: a pseudo-terminal
// keeps it after its last close for as long as its other side is open, and
// would refuse our own next opening.
void ReleaseLine(UniqueFd& fd);

}  // namespace tallylink
