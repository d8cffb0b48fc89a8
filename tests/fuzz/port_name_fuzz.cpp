// Port names without a file system: the COM number parse on an exact 8-byte
// buffer (no terminator promised), the port name taken out of friendly names,
// the match search as discovery runs it, and the COM numbers given to serial
// hardware beside port-directory entries.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What a number parse may answer for these 8 bytes: "COM" and one or two
// digits, then a zero byte; anything else is 0 (COM0 and COM00 included).
int ExpectedNumber(const char* b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (b[0] != 'C' || b[1] != 'O' || b[2] != 'M' || !digit(b[3])) return 0;
    if (b[4] == '\0') return b[3] - '0';
    if (!digit(b[4]) || b[5] != '\0') return 0;
    return (b[3] - '0') * 10 + (b[4] - '0');
}

// The number parse on a heap block of exactly kPortNameSize bytes, so a read
// past them is an out-of-bounds read under AddressSanitizer.
void CheckNumberParse(const std::string& eight) {
    std::unique_ptr<char[]> name(new char[kPortNameSize]);
    std::memcpy(name.get(), eight.data(), kPortNameSize);
    const int n = PortNumberFromName(name.get());
    fuzz::Check(n == ExpectedNumber(name.get()),
                "\"" + fuzz::Printable(eight) + "\" parsed as COM" + std::to_string(n));
}

void CheckExtract(const std::string& friendly) {
    std::string port = "untouched";
    const bool ok = ExtractPortName(friendly, &port);
    const std::size_t open = friendly.rfind('(');
    const std::size_t close =
        open == std::string::npos ? std::string::npos : friendly.find(')', open + 1);
    if (close == std::string::npos ||
        close - open - 1 >= kPortNameSize) {  // missing bracket, or too long
        fuzz::Check(!ok && port == "untouched",
                    "a port name taken from \"" + fuzz::Printable(friendly) + "\"");
        return;
    }
    fuzz::Check(ok && port == friendly.substr(open + 1, close - open - 1),
                "wrong port name from \"" + fuzz::Printable(friendly) + "\"");
}

// The search of one match string, then the copy into the caller's 8-byte
// buffer exactly as the export does it.
void CheckSearch(const std::vector<PortEntry>& ports) {
    for (const char* match : kPortMatchList) {
        std::string port;
        const bool found = FindPortMatching(ports, match, &port);
        const auto first = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& e) {
            std::string name;
            return e.friendlyName.find(match) != std::string::npos &&
                   ExtractPortName(e.friendlyName, &name) && ParsePortNumber(name.c_str()) > 0;
        });
        fuzz::Check(found == (first != ports.end()), std::string("search for ") + match);
        if (!found) continue;
        fuzz::Check(port.size() < kPortNameSize, "a port name does not fit 8 bytes");
        std::unique_ptr<char[]> buffer(new char[kPortNameSize]);
        std::memcpy(buffer.get(), port.c_str(), port.size() + 1);
        fuzz::Check(PortNumberFromName(buffer.get()) > 0, "a found port has no number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    CheckNumberParse(input.ConsumeBytesAsString(kPortNameSize).append(kPortNameSize, '\0'));

    // Port-directory entries, then serial hardware named after them.
    std::vector<PortEntry> ports;
    std::set<int> used;
    const int entries = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < entries; ++i) {
        PortEntry entry{input.ConsumeRandomLengthString(96), "/dev/pts/" + std::to_string(i)};
        CheckExtract(entry.friendlyName);
        std::string name;
        if (ExtractPortName(entry.friendlyName, &name)) {
            const int n = ParsePortNumber(name.c_str());
            if (n > 0) used.insert(n);
        }
        ports.push_back(entry);
    }
    std::vector<HardwarePort> hardware;
    const int devices = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < devices; ++i) {
        hardware.push_back({"ttyACM" + std::to_string(i), input.ConsumeRandomLengthString(64)});
    }
    const std::vector<PortEntry> named = NameHardwarePorts(hardware, used);
    fuzz::Check(named.size() == hardware.size(), "hardware ports lost or added");
    std::vector<PortEntry> all = ports;
    all.insert(all.end(), named.begin(), named.end());

    int previous = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // The number is the one after the last "(COM" of the name.
        const std::string& name = named[i].friendlyName;
        const std::size_t at = name.rfind(" (COM");
        fuzz::Check(at != std::string::npos && name.back() == ')', "hardware name " + name);
        const int n = std::stoi(name.substr(at + 5));
        fuzz::Check(n > previous && used.count(n) == 0,
                    "COM" + std::to_string(n) + " given twice or taken from the port directory");
        previous = n;
        fuzz::Check(name.compare(0, at, hardware[i].description) == 0, "description changed");
        // Opening COMn must reach this device, whatever the descriptions hold.
        if (n <= 99) {
            fuzz::Check(DevicePathForPort(all, n) == named[i].devicePath,
                        "COM" + std::to_string(n) + " opens another device");
        }
    }
    CheckSearch(all);
    return 0;
}
