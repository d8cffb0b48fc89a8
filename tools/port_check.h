// What the port probe finds out about one device node: whether this user
// can open it the way the library does, and if not, why.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallyprobe {

struct OpenCheck {
    bool opens = false;
    // Why it does not open ("permission denied: ..."), or what else is worth
    // knowing when it does; blank when there is nothing to say.
    std::string note;
};

// Where the package installs the rule that opens the machine's port to the
// user at the seat.
inline constexpr const char* kUdevRule = "/usr/lib/udev/rules.d/70-tallydesk.rules";

// True for a group that exists only to open serial ports (dialout, uucp),
// the only kind a user may be told to join.
bool IsSerialGroup(const std::string& groupName, gid_t gid);

// What to do about a port whose group is groupName: always the udev rule;
// joining the group only where IsSerialGroup says so.
std::string PermissionAdvice(const std::string& groupName, gid_t gid);

// Opens device read-write, non-blocking and without becoming its
// controlling terminal, checks it is a character device and takes and
// releases the lock the library takes, as the library would; then closes it.
OpenCheck CheckOpens(const std::string& device);

// "1234 (ModemManager)" for each other process that has the character device
// open, as far as /proc lets this user see.
std::vector<std::string> ProcessesHolding(const std::string& device);

}  // namespace tallyprobe
