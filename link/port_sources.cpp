#include "link/port_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "link/port_discovery.h"
#include "link/port_folder.h"
#include "link/unique_fd.h"

namespace tallylink {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? std::string(value) : fallback;
}

// Names in the open directory fd, without "." and "..", in byte order.
// The listing reads a duplicate, so fd stays open and at its place.
std::vector<std::string> SortedNames(int fd) {
    std::vector<std::string> names;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* d = fdopendir(copy);
    if (d == nullptr) {
        close(copy);
        return names;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
    return names;
}

std::vector<std::string> SortedNames(const std::string& dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() ? SortedNames(fd.Get()) : std::vector<std::string>();
}

// The device a port entry leads to, read relative to the open port
// directory. A relative target is resolved there, once, to the device's
// full path, so that opening it later does not go through the port
// directory's path again. "" when the entry is no link to a character
// device (dangling, the device gone, a file or a FIFO in a port's place:
// none of them may ever receive our commands).
std::string PortEntryDevice(int folder, const std::string& name) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        return "";
    }
    if (fstatat(folder, name.c_str(), &st, 0) != 0 || !S_ISCHR(st.st_mode)) return "";
    char target[PATH_MAX];
    const ssize_t n = readlinkat(folder, name.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    if (target[0] == '/') return std::string(target, static_cast<size_t>(n));
    UniqueFd device(openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
    if (!device.Valid()) return "";
    const std::string self = "/proc/self/fd/" + std::to_string(device.Get());
    const ssize_t m = readlink(self.c_str(), target, sizeof target - 1);
    return m > 0 && target[0] == '/' ? std::string(target, static_cast<size_t>(m)) : "";
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs attribute, or "" when it cannot be read.
std::string ReadAttribute(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return "";
    std::string text(buffer, static_cast<size_t>(n));
    size_t end = text.find_first_of(std::string("\n\0", 2));
    if (end != std::string::npos) text.erase(end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string RealPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The driver bound to a sysfs device folder ("cdc_acm", "ftdi_sio"), or "".
std::string DriverOf(const std::string& deviceDir) {
    std::string target = RealPath(deviceDir + "/driver");
    return target.empty() ? "" : BaseName(target);
}

// The sysfs folders above a tty's device that say what carries it: a USB
// serial port's tty device sits below its USB interface, which sits below
// the USB device with the vendor and product ids; walking up from the tty's
// device, never above the sysfs root, finds both. Empty where there is none
// (an on-board UART has neither).
struct UsbFolders {
    std::string interfaceDir;
    std::string usbDir;
};

UsbFolders FindUsbFolders(const std::string& sysfsReal, const std::string& deviceReal) {
    UsbFolders found;
    for (std::string dir = deviceReal;
         dir.size() > sysfsReal.size() && dir.compare(0, sysfsReal.size(), sysfsReal) == 0;
         dir = Parent(dir)) {
        if (found.interfaceDir.empty() && Exists(dir + "/bInterfaceNumber"))
            found.interfaceDir = dir;
        if (Exists(dir + "/idVendor")) {
            found.usbDir = dir;
            break;
        }
    }
    return found;
}

// What the Windows driver of this port would show as its description.
std::string DescribeDevice(const std::string& sysfsReal, const std::string& deviceReal) {
    const UsbFolders folders = FindUsbFolders(sysfsReal, deviceReal);
    const std::string& interfaceDir = folders.interfaceDir;
    const std::string& usbDir = folders.usbDir;
    if (usbDir.empty()) return "Communications Port";

    if (ReadAttribute(usbDir + "/idVendor") == "0483" &&
        ReadAttribute(usbDir + "/idProduct") == "5740") {
        return "STMicroelectronics Virtual COM Port";
    }
    if (!interfaceDir.empty()) {
        std::string text = ReadAttribute(interfaceDir + "/interface");
        if (!text.empty()) return text;
    }
    std::string product = ReadAttribute(usbDir + "/product");
    if (!product.empty()) return product;

    std::string driver = DriverOf(deviceReal);
    if (driver.empty() && !interfaceDir.empty()) driver = DriverOf(interfaceDir);
    return driver == "cdc_acm" ? "USB Serial Device" : "USB Serial Port";
}

// The USB ids and serial number of the USB device above a tty's device,
// or "" (see PortEntry::serialNumber).
std::string SerialBelow(const std::string& sysfsReal, const std::string& deviceReal) {
    const std::string usbDir = FindUsbFolders(sysfsReal, deviceReal).usbDir;
    if (usbDir.empty()) return "";
    const std::string serial = ReadAttribute(usbDir + "/serial");
    if (serial.empty()) return "";
    return ReadAttribute(usbDir + "/idVendor") + ":" + ReadAttribute(usbDir + "/idProduct") + " " +
           serial;
}

}  // namespace

std::string DefaultPortDirectory() {
    const char* own = std::getenv("TALLYLINK_PORT_DIR");
    if (own != nullptr && own[0] != '\0') return own;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/tallylink/ports";
    return "/tmp/tallylink-" + std::to_string(getuid()) + "/ports";
}

std::string DefaultSysfsRoot() { return EnvOr("TALLYLINK_SYSFS_ROOT", "/sys"); }

std::string PortDirectoryDistrust(const std::string& dir) {
    std::string why;
    OpenTrustedPortDirectory(dir, &why);
    return why;
}

std::vector<PortEntry> ListPortDirectory(const std::string& dir) {
    std::vector<PortEntry> ports;
    // Whoever can write here, or rename a folder above, decides which
    // device our commands go to (see port_folder.h).
    std::string why;
    const UniqueFd folder = OpenTrustedPortDirectory(dir, &why);
    if (!folder.Valid()) {
        if (!why.empty()) {
            std::fprintf(stderr, "tallylink: port directory %s ignored: %s\n", dir.c_str(),
                         why.c_str());
        }
        return ports;
    }
    for (const std::string& name : SortedNames(folder.Get())) {
        std::string device = PortEntryDevice(folder.Get(), name);
        if (device.empty()) continue;
        std::string real = RealPath(device);
        ports.push_back({name, device, "", real.empty() ? device : real});
    }
    return ports;
}

std::vector<HardwarePort> ListSysfsHardware(const std::string& sysfsRoot) {
    std::vector<HardwarePort> ports;
    std::string sysfsReal = RealPath(sysfsRoot);
    if (sysfsReal.empty()) return ports;
    std::string classDir = sysfsRoot + "/class/tty";
    for (const std::string& name : SortedNames(classDir)) {
        std::string entry = classDir + "/" + name;
        // Virtual terminals and pseudo-terminals have no device link.
        std::string deviceReal = RealPath(entry + "/device");
        if (deviceReal.empty()) continue;
        // The serial8250 driver registers a fixed number of ports whether or
        // not a UART answers at the address; those without one read type 0.
        if (ReadAttribute(entry + "/type") == "0") continue;
        ports.push_back(
            {name, DescribeDevice(sysfsReal, deviceReal), SerialBelow(sysfsReal, deviceReal)});
    }
    return ports;
}

std::string UsbIdOf(const std::string& sysfsRoot, const std::string& kernelName) {
    const std::string sysfsReal = RealPath(sysfsRoot);
    const std::string deviceReal = RealPath(sysfsRoot + "/class/tty/" + kernelName + "/device");
    if (sysfsReal.empty() || deviceReal.empty()) return "";
    const std::string usbDir = FindUsbFolders(sysfsReal, deviceReal).usbDir;
    if (usbDir.empty()) return "";
    return ReadAttribute(usbDir + "/idVendor") + ":" + ReadAttribute(usbDir + "/idProduct");
}

std::string UsbSerialOf(const std::string& sysfsRoot, const std::string& kernelName) {
    const std::string sysfsReal = RealPath(sysfsRoot);
    const std::string deviceReal = RealPath(sysfsRoot + "/class/tty/" + kernelName + "/device");
    if (sysfsReal.empty() || deviceReal.empty()) return "";
    return SerialBelow(sysfsReal, deviceReal);
}

std::vector<PortEntry> NameHardwarePorts(const std::vector<HardwarePort>& ports,
                                         const std::set<int>& usedNumbers) {
    std::vector<PortEntry> named;
    int n = 0;
    for (const HardwarePort& port : ports) {
        do {
            ++n;
        } while (usedNumbers.count(n) != 0);
        const std::string device = "/dev/" + port.kernelName;
        named.push_back({port.description + " (COM" + std::to_string(n) + ")", device,
                         port.serialNumber, device});
    }
    return named;
}

std::vector<PortEntry> ListPresentPorts(const std::string& portDir, const std::string& sysfsRoot) {
    std::vector<PortEntry> ports = ListPortDirectory(portDir);
    std::set<int> used;
    for (PortEntry& entry : ports) {
        // A link to /dev/ttyACM0 names a device sysfs describes; a
        // pseudo-terminal (/dev/pts/4) has no serial number to find.
        const std::string& real = entry.location;
        if (real.compare(0, 5, "/dev/") == 0 && real.find('/', 5) == std::string::npos) {
            entry.serialNumber = UsbSerialOf(sysfsRoot, real.substr(5));
        }
        std::string portName;
        if (ExtractPortName(entry.friendlyName, &portName)) {
            int n = ParsePortNumber(portName.c_str());
            if (n > 0) used.insert(n);
        }
    }
    std::vector<PortEntry> hardware = NameHardwarePorts(ListSysfsHardware(sysfsRoot), used);
    ports.insert(ports.end(), hardware.begin(), hardware.end());
    return ports;
}

std::vector<PortEntry> ListPresentPorts() {
    return ListPresentPorts(DefaultPortDirectory(), DefaultSysfsRoot());
}

}  // namespace tallylink
