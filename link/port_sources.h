// Where serial ports come from on Linux: the port directory and the serial
// hardware known to sysfs. Pure enumeration over roots given by the caller,
// so discovery can be tested on small fake trees.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tallylink {

// One present port: the friendly name the machine is looked up by, and the
// character device that opening it opens.
struct PortEntry {
    std::string friendlyName;
    std::string devicePath;
    // What tells one machine from another of the same friendly name (see
    // MachineIdentity): "<vid>:<pid> <serial number>" of a USB device that
    // has a serial number, else ""; and where the device really is (the
    // device file with every link resolved, or the Windows device instance
    // path).
    std::string serialNumber;
    std::string location;
};

// One serial device found in sysfs, before it is given a port number.
struct HardwarePort {
    std::string kernelName;    // "ttyACM0"
    std::string description;   // "STMicroelectronics Virtual COM Port"
    std::string serialNumber;  // as PortEntry::serialNumber
};

// $TALLYLINK_PORT_DIR, else $XDG_RUNTIME_DIR/tallylink/ports, else
// /tmp/tallylink-<uid>/ports. Empty variables count as unset.
std::string DefaultPortDirectory();
// $TALLYLINK_SYSFS_ROOT, else /sys.
std::string DefaultSysfsRoot();

// Why the port directory dir is not to be trusted ("" when it is, or when it
// does not exist): see OpenTrustedPortDirectory in port_folder.h.
std::string PortDirectoryDistrust(const std::string& dir);

// Symbolic links in dir whose target is a character device, in byte order
// of their names; the name is the friendly name and the device the link's
// target (a relative one resolved to a full path). The directory is read
// through the descriptor it was checked on. A missing directory yields
// nothing; an untrusted one yields nothing and one line on standard error
// saying why.
std::vector<PortEntry> ListPortDirectory(const std::string& dir);

// Entries of <sysfsRoot>/class/tty with a device link, in byte order of
// kernel name, without 8250-style ports that have no UART (type 0).
std::vector<HardwarePort> ListSysfsHardware(const std::string& sysfsRoot);

// "0483:5740" for the tty kernelName of the sysfs tree when its device lies
// below a USB device, else "" (an on-board UART, a missing tree).
std::string UsbIdOf(const std::string& sysfsRoot, const std::string& kernelName);

// PortEntry::serialNumber of the tty kernelName ("0483:5740 205A3C8B5741"),
// or "" when it lies below no USB device or that device has no serial
// number.
std::string UsbSerialOf(const std::string& sysfsRoot, const std::string& kernelName);

// Gives hardware ports the friendly names "<description> (COMn)" with
// n = 1, 2, 3 ... in order, skipping the numbers in usedNumbers.
std::vector<PortEntry> NameHardwarePorts(const std::vector<HardwarePort>& ports,
                                         const std::set<int>& usedNumbers);

// Both sources in order: the port directory, then the named hardware ports.
// A port directory entry that leads to a tty sysfs knows (a USB device
// linked under a name of the user's choosing) gets that device's serial
// number too.
std::vector<PortEntry> ListPresentPorts(const std::string& portDir, const std::string& sysfsRoot);
// The same over the default roots.
std::vector<PortEntry> ListPresentPorts();

}  // namespace tallylink
