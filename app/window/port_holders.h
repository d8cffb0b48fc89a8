// Who holds the machine's port when a connect is refused: found as the
// library finds the port (by its friendly name) and as the port probe
// (tools/port_check.h) finds the processes that have a device open.
#pragma once

#include <string>

// "1234 (tallydesk)", several joined by ", "; blank when the port is not
// found or /proc shows this user no other process holding it.
std::string MachinePortHolders();
