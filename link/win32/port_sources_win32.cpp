// Where serial ports come from on Windows: the devices of the Ports setup
// class, by their friendly names ("NRV7350K Card Counter (COM7)"), as the
// device installation interface (SetupAPI) lists them.
#include <windows.h>
// setupapi.h needs the types of windows.h, so it comes in a block of its own.
#include <setupapi.h>

#include <vector>

#include "link/port_discovery.h"
#include "link/port_sources.h"

namespace tallylink {

namespace {

// The Ports (COM and LPT) setup class, {4D36E978-E325-11CE-BFC1-08002BE10318}.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

enum class NameRead { kFound, kNone, kFailed };

// Reads the device's friendly name. kNone: the device has none (it is
// passed over); kFailed: the property cannot be read, which ends the
// enumeration.
NameRead ReadFriendlyName(HDEVINFO list, SP_DEVINFO_DATA* device, std::string* name) {
    DWORD size = 0;
    if (SetupDiGetDeviceRegistryPropertyA(list, device, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0,
                                          &size)) {
        return NameRead::kNone;  // an empty property
    }
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_DATA) return NameRead::kNone;
    if (error != ERROR_INSUFFICIENT_BUFFER) return NameRead::kFailed;

    // One byte more than asked for stays zero, so the name always ends
    // inside the buffer even when the stored text has no terminator.
    std::vector<char> buffer;
    for (;;) {
        buffer.assign(size + 1, '\0');
        if (SetupDiGetDeviceRegistryPropertyA(list, device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(buffer.data()), size,
                                              &size)) {
            break;
        }
        error = GetLastError();
        if (error == ERROR_INVALID_DATA) break;  // take what the buffer holds
        if (error != ERROR_INSUFFICIENT_BUFFER) return NameRead::kFailed;
    }
    *name = buffer.data();
    return NameRead::kFound;
}

}  // namespace

std::vector<PortEntry> ListPresentPorts() {
    std::vector<PortEntry> ports;
    HDEVINFO list = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(list, index, &device); ++index) {
        std::string friendlyName;
        const NameRead read = ReadFriendlyName(list, &device, &friendlyName);
        if (read == NameRead::kNone) continue;
        if (read == NameRead::kFailed) break;
        // The device opened for a port named COMn is \\.\COMn: the prefix
        // reaches COM10 and above, which the bare name does not.
        std::string portName;
        std::string devicePath;
        if (ExtractPortName(friendlyName, &portName)) devicePath = "\\\\.\\" + portName;
        ports.push_back({friendlyName, devicePath});
    }
    SetupDiDestroyDeviceInfoList(list);
    return ports;
}

}  // namespace tallylink
