// tallyprobe: lists every serial port the tallylink library would consider,
// from both of its sources, and says which one it would take and whether
// this user can open it. For the operator and for support, when tallydesk
// does not connect.
//
// Exit status: 0 when the machine's port is found and opens, 1 when no port
// matches, 2 when the port is found but cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef TALLYPROBE_HISTORY
#include "history/sqlite_handle.h"
#include "history/station_history.h"
#include "history/station_identity.h"
#endif
#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "link/record_spool.h"
#include "link/spool_file.h"
#include "tools/port_check.h"

namespace {

using tallylink::PortEntry;

struct ProbedPort {
    PortEntry entry;
    std::string source;  // "port directory" or "sysfs ttyACM0"
    std::string usbId;   // "0483:5740", or "" when there is none
};

// The present ports as the library lists them, each with where it came
// from: the library puts the port directory's entries first, then every
// port of sysfs's hardware in its own order.
std::vector<ProbedPort> ListPorts(const std::string& portDir, const std::string& sysfsRoot) {
    const std::vector<PortEntry> present = tallylink::ListPresentPorts(portDir, sysfsRoot);
    const std::vector<tallylink::HardwarePort> hardware = tallylink::ListSysfsHardware(sysfsRoot);
    const std::size_t fromDirectory =
        present.size() > hardware.size() ? present.size() - hardware.size() : 0;
    std::vector<ProbedPort> ports;
    for (std::size_t i = 0; i < present.size(); ++i) {
        ProbedPort port{present[i], "port directory", ""};
        if (i >= fromDirectory && i - fromDirectory < hardware.size()) {
            const std::string& kernelName = hardware[i - fromDirectory].kernelName;
            port.source = "sysfs " + kernelName;
            port.usbId = tallylink::UsbIdOf(sysfsRoot, kernelName);
        } else {
            // A port directory entry may name a real device: find its USB id
            // under the device's kernel name.
            char* real = realpath(port.entry.devicePath.c_str(), nullptr);
            if (real != nullptr) {
                const std::string path = real;
                std::free(real);
                if (path.compare(0, 5, "/dev/") == 0 && path.find('/', 5) == std::string::npos) {
                    port.usbId = tallylink::UsbIdOf(sysfsRoot, path.substr(5));
                }
            }
        }
        ports.push_back(port);
    }
    return ports;
}

// The first match string the friendly name holds, or nullptr.
const char* MatchOf(const std::string& friendlyName) {
    for (const char* match : tallylink::kPortMatchList) {
        if (friendlyName.find(match) != std::string::npos) return match;
    }
    return nullptr;
}

int PortNumberOf(const std::string& friendlyName) {
    std::string portName;
    if (!tallylink::ExtractPortName(friendlyName, &portName)) return 0;
    return tallylink::ParsePortNumber(portName.c_str());
}

// The port the library connects to: the first port, in listing order,
// whose name holds the earliest match string that any usable port holds.
const ProbedPort* TakenPort(const std::vector<ProbedPort>& ports) {
    for (const char* match : tallylink::kPortMatchList) {
        for (const ProbedPort& port : ports) {
            if (port.entry.friendlyName.find(match) != std::string::npos &&
                PortNumberOf(port.entry.friendlyName) != 0) {
                return &port;
            }
        }
    }
    return nullptr;
}

// What the machine's held-back spool holds, read without its lock (the
// program that has the port may be writing it): "none", or how many
// records wait there.
std::string SpoolState(const std::string& identity) {
    const std::string folder = tallylink::SpoolFolderPath();
    const std::string name = tallylink::SpoolFileName(identity);
    std::string bytes;
    std::string error;
    switch (tallylink::ReadSpoolFile(folder, name, tallylink::kMaxSpoolBytes, &bytes, &error)) {
        case tallylink::SpoolRead::kMissing:
            return "none";
        case tallylink::SpoolRead::kFailed:
            return "cannot be read: " + error;
        case tallylink::SpoolRead::kNotAFile:
            return folder + "/" + name + " is not a spool file" +
                   (error.empty() ? "" : " (" + error + ")");
        case tallylink::SpoolRead::kRead:
            break;
    }
    tallylink::SpoolContent content;
    if (!tallylink::DecodeSpool(bytes, identity, &content, &error)) {
        return folder + "/" + name + " cannot be read: " + error;
    }
    return std::to_string(content.HeldBack()) + " records held back in " + folder + "/" + name;
}

}  // namespace

#ifdef TALLYPROBE_HISTORY
// --station FILE: the station identity a history file holds, read without
// changing the file (no migration, no place noted), for support comparing
// a station with its rows at the site.
int PrintStation(const char* file) {
    history::SqliteConnection db;
    std::string id, formerKey;
    std::int64_t formerThrough = 0;
    if (db.Open(file, SQLITE_OPEN_READONLY) != SQLITE_OK ||
        history::ReadStationIdentity(db, id, formerKey, formerThrough) != SQLITE_OK) {
        std::fprintf(stderr, "tallyprobe: %s holds no station identity (%s)\n", file,
                     db.open() ? sqlite3_errmsg(db.get()) : "cannot be opened");
        return 2;
    }
    std::printf("Station: %s\n", history::StationName().c_str());
    std::printf("Identity: %s\n", id.c_str());
    if (!formerKey.empty()) {
        std::printf("Rows up to %lld went under: %s\n", static_cast<long long>(formerThrough),
                    formerKey.c_str());
    }
    return 0;
}
#endif

int main(int argc, char** argv) {
#ifdef TALLYPROBE_HISTORY
    if (argc == 3 && std::strcmp(argv[1], "--station") == 0) return PrintStation(argv[2]);
#endif
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: tallyprobe\n"
                     "       tallyprobe --station HISTORY-FILE\n"
                     "Lists the serial ports the tallylink library considers and whether\n"
                     "this user can open the card counting machine's port.\n"
                     "TALLYLINK_PORT_DIR and TALLYLINK_SYSFS_ROOT are honoured as by the "
                     "library.\n"
                     "With --station: the host name and the station identity the record\n"
                     "history file holds (the key of its rows at the site database).\n");
        return help ? 0 : 64;
    }

    const std::string portDir = tallylink::DefaultPortDirectory();
    const std::string sysfsRoot = tallylink::DefaultSysfsRoot();
    std::printf("Port directory: %s\n", portDir.c_str());
    // The library passes over a port directory it does not trust without
    // a word in its listing; say so here, and why, where support reads it.
    const std::string distrust = tallylink::PortDirectoryDistrust(portDir);
    if (!distrust.empty()) std::printf("  ignored: %s\n", distrust.c_str());
    std::printf("Serial hardware: %s/class/tty\n", sysfsRoot.c_str());

    const std::vector<ProbedPort> ports = ListPorts(portDir, sysfsRoot);
    if (ports.empty()) std::printf("\nNo serial ports present.\n");
    const ProbedPort* machine = TakenPort(ports);
    bool machineOpens = false;
    for (const ProbedPort& port : ports) {
        const int number = PortNumberOf(port.entry.friendlyName);
        const bool isTaken = &port == machine;
        const char* match = MatchOf(port.entry.friendlyName);
        std::string matchText = match != nullptr ? std::string("\"") + match + "\"" : "none";
        if (match != nullptr && number == 0)
            matchText += " (passed over: no usable COMn in the name)";
        const tallyprobe::OpenCheck check = tallyprobe::CheckOpens(port.entry.devicePath);

        std::printf("\n%s\n", port.entry.friendlyName.c_str());
        std::printf("  source:  %s\n", port.source.c_str());
        std::printf("  device:  %s\n", port.entry.devicePath.c_str());
        std::printf("  USB id:  %s\n", port.usbId.empty() ? "-" : port.usbId.c_str());
        std::printf("  match:   %s\n", matchText.c_str());
        std::printf("  taken:   %s\n", isTaken ? "yes, the library opens this port" : "no");
        std::printf("  opens:   %s%s%s\n", check.opens ? "yes" : "no",
                    check.note.empty() ? "" : ", ", check.note.c_str());
        // What the library names the machine's spool after.
        const std::string identity = tallylink::MachineIdentity(port.entry);
        std::printf("  machine: %s\n", identity.c_str());
        if (isTaken) std::printf("  spool:   %s\n", SpoolState(identity).c_str());
        if (isTaken) machineOpens = check.opens;
    }

    std::printf("\n");
    if (machine == nullptr) {
        std::printf("Result: no port matches the machine; is it plugged in and switched on?\n");
        return 1;
    }
    std::string portName;
    tallylink::ExtractPortName(machine->entry.friendlyName, &portName);
    std::printf("Result: the machine's port is %s (%s)%s\n", portName.c_str(),
                machine->entry.devicePath.c_str(),
                machineOpens ? " and it opens." : ", but it cannot be opened.");
    return machineOpens ? 0 : 2;
}
