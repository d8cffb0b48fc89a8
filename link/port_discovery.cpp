#include "link/port_discovery.h"

#include <cstring>
#include <mutex>

namespace tallylink {

const char* const kPortMatchList[3] = {
    "7350K",
    "STMicroelectronics Virtual COM",
    "STM32 Virtual COM",
};

bool ExtractPortName(const std::string& friendlyName, std::string* portName) {
    size_t open = friendlyName.rfind('(');
    if (open == std::string::npos) return false;
    size_t close = friendlyName.find(')', open + 1);
    if (close == std::string::npos) return false;
    std::string inner = friendlyName.substr(open + 1, close - open - 1);
    if (inner.size() >= kPortNameSize) return false;
    *portName = inner;
    return true;
}

int ParsePortNumber(const char* name) {
    if (name == nullptr) return 0;
    // Every byte looked at lies before the first zero byte, and at most
    // five bytes (plus the zero) are examined.
    if (name[0] != 'C' || name[1] != 'O' || name[2] != 'M') return 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isDigit(name[3])) return 0;
    int n = name[3] - '0';
    if (name[4] != '\0') {
        if (!isDigit(name[4]) || name[5] != '\0') return 0;
        n = n * 10 + (name[4] - '0');
    }
    return n;
}

bool FindPortMatching(const std::vector<PortEntry>& ports, const char* match, std::string* portName,
                      std::string* devicePath, std::string* friendlyName) {
    for (const PortEntry& port : ports) {
        if (port.friendlyName.find(match) == std::string::npos) continue;
        std::string candidate;
        if (!ExtractPortName(port.friendlyName, &candidate)) continue;
        if (ParsePortNumber(candidate.c_str()) == 0) continue;
        *portName = candidate;
        if (devicePath != nullptr) *devicePath = port.devicePath;
        if (friendlyName != nullptr) *friendlyName = port.friendlyName;
        return true;
    }
    return false;
}

namespace {

// The entry the last successful search matched. The caller learns only its
// COM number, and in a port directory that number is not unique; opening
// goes to this entry's device, never to another that carries the same
// number.
std::mutex g_matchLock;
int g_matchedNumber = 0;
std::string g_matchedDevice;
MatchedMachine g_matchedMachine;

}  // namespace

std::string MatchedDevicePath(int portNumber) {
    std::lock_guard<std::mutex> lock(g_matchLock);
    return portNumber > 0 && portNumber == g_matchedNumber ? g_matchedDevice : std::string();
}

MatchedMachine MatchedMachineFor(int portNumber) {
    std::lock_guard<std::mutex> lock(g_matchLock);
    return portNumber > 0 && portNumber == g_matchedNumber ? g_matchedMachine : MatchedMachine();
}

std::string MachineIdentity(const PortEntry& port) {
    if (!port.serialNumber.empty()) return "USB " + port.serialNumber;
    if (!port.location.empty()) return port.friendlyName + " at " + port.location;
    return port.friendlyName;
}

std::string DevicePathForPort(const std::vector<PortEntry>& ports, int portNumber) {
    if (portNumber <= 0) return "";
    for (const PortEntry& port : ports) {
        std::string portName;
        if (ExtractPortName(port.friendlyName, &portName) &&
            ParsePortNumber(portName.c_str()) == portNumber) {
            return port.devicePath;
        }
    }
    return "";
}

int FindDevicePort(char* name) {
    if (name == nullptr) return 0;
    // A port matching an earlier string wins over one matching a later
    // string, wherever the two come in the enumeration; each string gets a
    // fresh look at the ports present.
    for (const char* match : kPortMatchList) {
        std::string portName;
        std::string device;
        std::string friendlyName;
        const std::vector<PortEntry> ports = ListPresentPorts();
        if (FindPortMatching(ports, match, &portName, &device, &friendlyName)) {
            MatchedMachine machine;
            machine.friendlyName = friendlyName;
            for (const PortEntry& port : ports) {
                if (port.friendlyName != friendlyName) continue;
                machine.namesakes.push_back(MachineIdentity(port));
                if (port.devicePath == device && machine.identity.empty()) {
                    machine.identity = machine.namesakes.back();
                }
            }
            machine.onlyOneOfItsName = machine.namesakes.size() == 1;
            std::memcpy(name, portName.c_str(), portName.size() + 1);
            std::lock_guard<std::mutex> lock(g_matchLock);
            g_matchedNumber = ParsePortNumber(portName.c_str());
            g_matchedDevice = device;
            g_matchedMachine = machine;
            return 1;
        }
    }
    return 0;
}

int PortNumberFromName(const char* name) { return ParsePortNumber(name); }

}  // namespace tallylink
