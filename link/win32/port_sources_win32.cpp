// Where serial ports come from on Windows: the devices of the Ports setup
// class, by their friendly names ("NRV7350K Card Counter (COM7)"), as the
// device installation interface (SetupAPI) lists them.
#include <windows.h>
// setupapi.h needs the types of windows.h, so it comes in a block of its own.
#include <setupapi.h>
// cfgmgr32.h, for the device's parent, also after windows.h.
#include <cfgmgr32.h>

#include <cctype>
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

// "0483:5740 205A3C8B5741" from the instance path of a USB device that
// reports a serial number, USB\VID_0483&PID_5740\205A3C8B5741; "" for any
// other path. Windows makes up an instance for a device without a serial
// number, and that one always holds a '&'; an interface of a composite
// device (&MI_nn) carries its parent's serial number, not its own.
std::string SerialOfInstance(const std::string& id) {
    if (id.compare(0, 4, "USB\\") != 0) return "";
    const std::size_t slash = id.find('\\', 4);
    if (slash == std::string::npos) return "";
    const std::string ids = id.substr(4, slash - 4);
    const std::string serial = id.substr(slash + 1);
    if (serial.empty() || serial.find('&') != std::string::npos || ids.size() != 17 ||
        ids.compare(0, 4, "VID_") != 0 || ids.compare(8, 5, "&PID_") != 0) {
        return "";
    }
    std::string vidPid = ids.substr(4, 4) + ":" + ids.substr(13, 4);
    for (char& c : vidPid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return vidPid + " " + serial;
}

std::string InstanceIdOf(DEVINST device) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return "";
    return id;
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
        // The instance path tells this device from another of the same
        // name; its serial number, where it has one, is kept even when it
        // moves to another socket or COM number.
        const std::string instance = InstanceIdOf(device.DevInst);
        std::string serial = SerialOfInstance(instance);
        DEVINST parent = 0;
        if (serial.empty() && CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            serial = SerialOfInstance(InstanceIdOf(parent));
        }
        ports.push_back({friendlyName, devicePath, serial, instance});
    }
    SetupDiDestroyDeviceInfoList(list);
    return ports;
}

}  // namespace tallylink
