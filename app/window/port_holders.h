// Who holds the machine's port when a connect is refused, and why the port
// could not be taken: found as the library finds the port (by its friendly
// name) and as the port probe (tools/port_check.h) looks at it.
#pragma once

#include <string>

// "1234 (tallydesk)", several joined by ", "; blank when the port is not
// found or /proc shows this user no other process holding it.
std::string MachinePortHolders();

// Why a connect failed, in the words tallyprobe prints: no port matches,
// "COM7 (/dev/ttyACM0): busy: ... held by 1234 (minicom)", a permission
// refused with the device's owner and mode, or a port that opens but a
// machine that does not answer.
std::string MachinePortTrouble();
