// Discovery over a port directory and a sysfs tree made from the input:
// entry names of any bytes a file name can hold, links to a character
// device (directly or through a relative link), to a regular file, to
// nothing, or no link at all, in a directory others may or may not write
// to; tty entries with
// or without a device, 8250 type files, USB attributes of any content. The
// tree is rebuilt for every input in the scratch folder, which the two
// environment variables point discovery at.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/port_backend.h"
#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace tallylink;

const std::string& Root() {
    static const std::string root = fuzz::ScratchFolder() + "/tree";
    return root;
}
const std::string& PortDir() {
    static const std::string dir = Root() + "/ports";
    return dir;
}
const std::string& Sysfs() {
    static const std::string dir = Root() + "/sys";
    return dir;
}

void MakeDirs(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) fuzz::Fail("cannot make " + path + ": " + error.message());
}

void Link(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0) fuzz::Fail("cannot link " + path);
}

// Any bytes as one file name: no "/" and no zero byte, not empty, not "."
// or "..", at most 255 bytes.
std::string FileName(std::string text, const char* fallback) {
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), '\0', '_');
    if (text.size() > 255) text.resize(255);
    if (text.empty() || text == "." || text == "..") return fallback;
    return text;
}

// One port-directory entry; true when it should be listed (a link that
// leads to a character device).
bool AddPortEntry(FuzzedDataProvider& input, const std::string& name) {
    const std::string path = PortDir() + "/" + name;
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            Link("/dev/null", path);  // a character device
            return true;
        case 1:
            Link("../devnull", path);  // relative, through a second link
            return true;
        case 5:
            Link("../regular", path);  // a regular file in a port's place
            return false;
        case 2:
            Link(Root() + "/missing", path);  // the device is gone
            return false;
        case 3:
            Link(name, path);  // a link to itself never resolves
            return false;
        default:
            fuzz::WriteFile(path, "not a link");
            return false;
    }
}

// One tty entry in class/tty: a virtual terminal (no device link), an
// on-board UART with a type file, or a USB port with attributes from the
// input.
void AddTty(FuzzedDataProvider& input, int index, const std::string& name) {
    const std::string entry = Sysfs() + "/class/tty/" + name;
    MakeDirs(entry);
    const int kind = input.ConsumeIntegralInRange(0, 2);
    if (kind == 0) return;
    if (kind == 1) {
        const std::string device =
            Sysfs() + "/devices/platform/serial8250." + std::to_string(index);
        MakeDirs(device);
        Link(device, entry + "/device");
        fuzz::WriteFile(entry + "/type", input.ConsumeRandomLengthString(8));
        return;
    }
    const std::string usb = Sysfs() + "/devices/pci0000:00/usb1/1-" + std::to_string(index);
    const std::string interface = usb + "/1-" + std::to_string(index) + ":1.0";
    MakeDirs(interface);
    const auto attribute = [&input](const std::string& path) {
        if (input.ConsumeBool()) fuzz::WriteFile(path, input.ConsumeRandomLengthString(300));
    };
    attribute(usb + "/idVendor");
    attribute(usb + "/idProduct");
    attribute(usb + "/product");
    fuzz::WriteFile(interface + "/bInterfaceNumber", "00\n");
    attribute(interface + "/interface");
    if (input.ConsumeBool()) {
        Link(Sysfs() + (input.ConsumeBool() ? "/bus/usb/drivers/cdc_acm"
                                            : "/bus/usb-serial/drivers/ftdi_sio"),
             interface + "/driver");
    }
    Link(interface, entry + "/device");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool environment = [] {
        setenv("TALLYLINK_PORT_DIR", PortDir().c_str(), 1);
        setenv("TALLYLINK_SYSFS_ROOT", Sysfs().c_str(), 1);
        return true;
    }();
    (void)environment;
    FuzzedDataProvider input(data, size);

    fuzz::RemoveTree(Root());
    MakeDirs(PortDir());
    MakeDirs(Sysfs() + "/class/tty");
    MakeDirs(Sysfs() + "/bus/usb/drivers/cdc_acm");
    MakeDirs(Sysfs() + "/bus/usb-serial/drivers/ftdi_sio");
    fuzz::WriteFile(Root() + "/regular", "");
    Link("/dev/null", Root() + "/devnull");
    // A directory others can write to is not listened to at all.
    const bool trusted = input.ConsumeIntegralInRange(0, 15) != 0;
    if (!trusted) chmod(PortDir().c_str(), 0777);

    std::set<std::string> made, listed;
    const int entries = input.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < entries; ++i) {
        const std::string name = FileName(input.ConsumeRandomLengthString(96), "entry");
        if (!made.insert(name).second) continue;  // the same name twice: the first stays
        if (AddPortEntry(input, name)) listed.insert(name);
    }
    std::set<std::string> ttys;
    const int devices = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < devices; ++i) {
        const std::string name = FileName(input.ConsumeRandomLengthString(16), "ttyACM0");
        if (!ttys.insert(name).second) continue;
        AddTty(input, i, name);
    }

    // The port directory: exactly the links that resolve, in byte order.
    const std::vector<PortEntry> fromDir = ListPortDirectory(PortDir());
    std::vector<std::string> names;
    for (const PortEntry& e : fromDir) names.push_back(e.friendlyName);
    if (!trusted) listed.clear();
    fuzz::Check(names == std::vector<std::string>(listed.begin(), listed.end()),
                "the port directory lists other entries than its links to devices");

    std::set<int> used;
    for (const PortEntry& e : fromDir) {
        std::string port;
        if (ExtractPortName(e.friendlyName, &port) && ParsePortNumber(port.c_str()) > 0)
            used.insert(ParsePortNumber(port.c_str()));
    }
    const std::vector<PortEntry> present = ListPresentPorts(PortDir(), Sysfs());
    fuzz::Check(present.size() >= fromDir.size(), "port-directory entries lost");
    for (std::size_t i = fromDir.size(); i < present.size(); ++i) {
        const std::string& name = present[i].friendlyName;
        fuzz::Check(name.find('\n') == std::string::npos && name.find('\0') == std::string::npos,
                    "a line break or zero byte in \"" + fuzz::Printable(name) + "\"");
        fuzz::Check(name.rfind(" (COM") > 0, "a hardware port without a description");
        std::string port;
        fuzz::Check(ExtractPortName(name, &port), "no port name in " + fuzz::Printable(name));
        fuzz::Check(used.count(ParsePortNumber(port.c_str())) == 0,
                    "a hardware port took a number of the port directory");
        fuzz::Check(present[i].devicePath.compare(0, 5, "/dev/") == 0, "device outside /dev");
    }

    // The export's search, into the caller's 8-byte buffer: a found name
    // fits and opens a present port; no match leaves the buffer alone.
    std::unique_ptr<char[]> buffer(new char[kPortNameSize]);
    std::memset(buffer.get(), 0x5A, kPortNameSize);
    if (FindDevicePort(buffer.get())) {
        const int n = PortNumberFromName(buffer.get());
        fuzz::Check(n > 0, "the found port name has no number");
        fuzz::Check(!DevicePathForPort(present, n).empty(), "the found port cannot be opened");
    } else {
        for (unsigned i = 0; i < kPortNameSize; ++i)
            fuzz::Check(buffer[i] == 0x5A, "a failed search changed the buffer");
    }
    return 0;
}
