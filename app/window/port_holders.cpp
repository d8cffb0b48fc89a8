/*
 * Explains why a connect to the machine was refused. Both public functions first find the port the
 * same way, through FindMachinePort. MachinePortTrouble then asks the probe whether the device
 * opens. MachinePortHolders lists the processes that hold it.
 */
#include "app/window/port_holders.h"

#include <vector>

#include "link/port_discovery.h"
#include "tools/port_check.h"

namespace {

// The machine's port as the library picks it: the first match string that
// some present port's name holds.
bool FindMachinePort(std::string* portName, std::string* device) {
    for (const char* match : tallylink::kPortMatchList) {
        // The present ports are listed afresh for each match string, and the first string that
        // finds a port wins, so the list's order decides between several matches.
        if (tallylink::FindPortMatching(tallylink::ListPresentPorts(), match, portName, device))
            return true;
    }
    return false;
}

}  // namespace

std::string MachinePortTrouble() {
    std::string portName;
    std::string device;
    if (!FindMachinePort(&portName, &device))
        return "no port matches the machine; is it plugged in and switched on?";
    const tallyprobe::OpenCheck check = tallyprobe::CheckOpens(device);
    const std::string port = portName + " (" + device + ")";
    if (!check.opens) return port + ": " + check.note;
    // This is reached only when the probe opened the device, so the port itself is free and the
    // silence is the machine's.
    return port + " opens, but the machine does not answer on it";
}

std::string MachinePortHolders() {
    std::string portName;
    std::string device;
    if (!FindMachinePort(&portName, &device)) return std::string();
    std::string joined;
    for (const std::string& holder : tallyprobe::ProcessesHolding(device))
        joined += (joined.empty() ? "" : ", ") + holder;
    return joined;
}
