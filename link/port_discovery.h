// Finding the machine's port among the present ports by its friendly name,
// and the port names of the COMn form the serial engine opens by number.
#pragma once

#include <string>
#include <vector>

#include "link/port_backend.h"
#include "link/port_sources.h"

namespace tallylink {

// Size of the caller's port name buffer: up to 7 characters and a zero.
constexpr unsigned kPortNameSize = 8;

// The match strings, in the order they are tried; case-sensitive substrings.
extern const char* const kPortMatchList[3];

// The text strictly between the last '(' of a friendly name and the first
// ')' after it. False (portName untouched) when either bracket is missing or
// the text would not fit the 8-byte name buffer.
bool ExtractPortName(const std::string& friendlyName, std::string* portName);

// n for "COM" followed by one or two digits and a zero byte within the first
// kPortNameSize bytes; 0 for anything else, COM0 and COM00 included.
// Never reads past the zero byte nor past kPortNameSize bytes.
int ParsePortNumber(const char* name);

// The first port in ports whose friendly name holds match and carries a
// usable port name (see ParsePortNumber); ports with malformed names are
// passed over. *devicePath and *friendlyName (when given) get that port's
// device and friendly name.
bool FindPortMatching(const std::vector<PortEntry>& ports, const char* match, std::string* portName,
                      std::string* devicePath = nullptr, std::string* friendlyName = nullptr);

// The device of the entry FindDevicePort matched last, when its port number
// is portNumber; "" otherwise.
std::string MatchedDevicePath(int portNumber);

// What names a machine's held-back record spool: the USB serial number
// where the device has one ("USB 0483:5740 205A3C8B5741"), else the
// friendly name together with where the device really is
// ("NRV7350K Card Counter (COM7) at /dev/pts/4"). Every machine of the
// model shows the same friendly name, and a COM number repeats from PC to
// PC and among port directory entries, so the name alone does not tell two
// machines apart.
std::string MachineIdentity(const PortEntry& port);

// The machine behind the entry FindDevicePort matched last.
struct MatchedMachine {
    std::string friendlyName;
    std::string identity;  // MachineIdentity of the entry
    // No other present port carried the same friendly name when it was
    // matched.
    bool onlyOneOfItsName = false;
    // The identities of every present port of that name, this one's too.
    std::vector<std::string> namesakes;
};

// The machine FindDevicePort matched last, when its port number is
// portNumber; all fields empty otherwise.
MatchedMachine MatchedMachineFor(int portNumber);

// The device of the first present port whose port name is COMn, or "".
std::string DevicePathForPort(const std::vector<PortEntry>& ports, int portNumber);

}  // namespace tallylink
