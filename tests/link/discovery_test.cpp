// Port discovery over fixture port directories and fixture sysfs trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "tests/support/sysfs_tree.h"
#include "tests/support/tally_test_support.h"

namespace tallylink {
namespace {

using tallytest::ScopedEnv;
using tallytest::SysfsTree;
using tallytest::TempFolder;

// Fills a fixture sysfs tree with one device of each kind the sysfs source must tell apart. It has
// cdc_acm devices with and without USB strings, and USB serial adapters with and without a product
// string. It also has two UARTs, whose third argument is the type (0 for ttyS1), and a virtual
// console with no device. The expected lists in both tests that call it depend on exactly this
// set.
void AddStandardDevices(SysfsTree& tree) {
    tree.AddAcm("ttyACM0", "1-1", "0483", "5740", "STM32 Virtual ComPort", "");
    tree.AddAcm("ttyACM1", "1-2", "1234", "0001", "", "");
    tree.AddAcm("ttyACM2", "1-3", "1234", "0002", "Gadget", "Counter Port");
    tree.AddUsbSerial("ttyUSB0", "1-4", "FT232R USB UART");
    tree.AddUsbSerial("ttyUSB1", "1-5", "");
    tree.AddUart("ttyS0", "pnp0/00:04", 4);
    tree.AddUart("ttyS1", "platform/serial8250", 0);
    tree.AddVirtual("tty0");
}

// Kernel name and description are checked together and in order. The expected order follows the
// kernel names byte by byte, so ttyACM sorts before ttyS, which sorts before ttyUSB ('A' < 'S' <
// 'U').
TEST(SysfsSource, DescribesSerialDevicesAsTheWindowsDriverWould) {
    TempFolder dir;
    SysfsTree tree(dir);
    AddStandardDevices(tree);

    std::vector<HardwarePort> ports = ListSysfsHardware(tree.root());
    // Pairing the two fields lets one EXPECT_EQ print the whole list when any entry differs.
    std::vector<std::pair<std::string, std::string>> got;
    for (const HardwarePort& p : ports) got.emplace_back(p.kernelName, p.description);
    std::vector<std::pair<std::string, std::string>> want = {
        {"ttyACM0", "STMicroelectronics Virtual COM Port"},  // 0483:5740 whatever its strings
        {"ttyACM1", "USB Serial Device"},                    // cdc_acm without strings
        {"ttyACM2", "Counter Port"},                         // interface string before product
        {"ttyS0", "Communications Port"},                    // a real UART
        {"ttyUSB0", "FT232R USB UART"},                      // product string
        {"ttyUSB1", "USB Serial Port"},                      // another USB serial driver
    };  // ttyS1 (type 0) and tty0 (no device) are not ports
    EXPECT_EQ(got, want);
}

// Neither a path that does not exist nor an existing but empty root may yield ports.
TEST(SysfsSource, MissingTreeYieldsNothing) {
    EXPECT_TRUE(ListSysfsHardware("/nonexistent/sysfs").empty());
    TempFolder dir;
    EXPECT_TRUE(ListSysfsHardware(dir.path()).empty());
}

// The order is by raw bytes, not folded case: "B Port" (0x42) comes before "a Port" (0x61), which
// comes before "b Port" (0x62). The dangling link, the plain file and the subdirectory are all
// left out, which leaves three entries. Each devicePath is the link's target.
TEST(PortDirectory, ListsLinksToExistingDevicesInByteOrder) {
    TempFolder dir;
    std::string ports = dir.MakeDir("ports");
    dir.Symlink("ports/b Port (COM2)", "/dev/null");
    dir.Symlink("ports/B Port (COM3)", "/dev/null");
    dir.Symlink("ports/a Port (COM4)", "/dev/zero");
    dir.Symlink("ports/gone (COM5)", dir.path() + "/no-such-device");
    dir.WriteFile("ports/plain file (COM6)", "");
    dir.MakeDir("ports/folder (COM8)");

    std::vector<PortEntry> entries = ListPortDirectory(ports);
    // ASSERT rather than EXPECT, so the indexing below never runs on a shorter vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].friendlyName, "B Port (COM3)");
    EXPECT_EQ(entries[1].friendlyName, "a Port (COM4)");
    EXPECT_EQ(entries[1].devicePath, "/dev/zero");
    EXPECT_EQ(entries[2].friendlyName, "b Port (COM2)");
    // A port directory that does not exist gives an empty list.
    EXPECT_TRUE(ListPortDirectory(dir.path() + "/missing").empty());
}

// Links whose target is no character device are passed over: nothing is
// ever written into a file or a FIFO that stands in a port's place.
TEST(PortDirectory, OnlyCharacterDevicesArePorts) {
    TempFolder dir;
    std::string ports = dir.MakeDir("ports");
    const std::string fifo = dir.path() + "/fifo";
    // The FIFO must exist before the link is made, or this case would be just another dangling
    // link.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.Symlink("ports/fifo (COM1)", fifo);
    dir.Symlink("ports/file (COM2)", dir.WriteFile("notes.txt", "x"));
    // A link to a directory, here the test folder itself, must be skipped too.
    dir.Symlink("ports/folder (COM3)", dir.path());
    dir.Symlink("ports/device (COM4)", "/dev/null");
    std::vector<PortEntry> entries = ListPortDirectory(ports);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].friendlyName, "device (COM4)");
}

// A port directory others may change is not listened to: whoever writes
// there decides where our commands go.
TEST(PortDirectory, UntrustedDirectoriesAreIgnored) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own uid
    };
    const std::vector<Case> cases = {
        {"own, private", 0700, 0},
        {"group may write", 0770, 0},
        {"anyone may write", 0777, 0},
        {"another user's", 0700, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        std::string ports = dir.MakeDir("ports");
        dir.Symlink("ports/NRV7350K Card Counter (COM7)", "/dev/null");
        ASSERT_EQ(chmod(ports.c_str(), c.mode), 0);
        // Handing the directory to uid 65534 only works when the test runs as root. Otherwise
        // chown fails and that case is skipped rather than failed.
        if (c.owner != 0 && chown(ports.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
            continue;  // not root: no other owner to give it to
        }
        // Only the private directory owned by the test's own uid counts as trusted.
        // PortDirectoryDistrust returns an empty string exactly then, and ListPortDirectory lists
        // the one entry only in that case.
        const bool trusted = c.mode == 0700 && c.owner == 0;
        EXPECT_EQ(PortDirectoryDistrust(ports).empty(), trusted);
        EXPECT_EQ(ListPortDirectory(ports).size(), trusted ? 1u : 0u);
    }
}

// Two entries may carry the same COM number; the one discovery matched is
// the one opened.
TEST(FindDevicePort, TheMatchedEntryIsTheOneOpened) {
    // Both entries claim COM7, and the sysfs class directory is empty, so only the port directory
    // counts. The card counter entry is the one found. MatchedDevicePath(7) must therefore give
    // its target /dev/null, not the modem's /dev/zero.
    TempFolder dir;
    std::string ports = dir.MakeDir("ports");
    dir.MakeDir("sys/class/tty");
    dir.Symlink("ports/A modem (COM7)", "/dev/zero");
    dir.Symlink("ports/NRV7350K Card Counter (COM7)", "/dev/null");
    ScopedEnv portEnv("TALLYLINK_PORT_DIR", ports.c_str());
    ScopedEnv sysEnv("TALLYLINK_SYSFS_ROOT", (dir.path() + "/sys").c_str());
    // Eight bytes of room. On success FindDevicePort overwrites it with the matched name and
    // returns 1.
    char name[8] = "COM1";
    ASSERT_EQ(FindDevicePort(name), 1);
    EXPECT_STREQ(name, "COM7");
    EXPECT_EQ(MatchedDevicePath(7), "/dev/null");
    // A number that no entry matched gives an empty path.
    EXPECT_EQ(MatchedDevicePath(8), "");
}

// What tells two machines of one friendly name apart: the USB serial
// number where the device has one, else where the device really is.
TEST(MachineIdentity, SerialNumberElseNameAndRealDevice) {
    // Only ttyACM0's USB device 1-1 gets a serial file. Its identity is vendor:product plus that
    // serial, without the trailing newline. ttyACM1 has no serial, so it falls back to its
    // friendly name and device path.
    TempFolder dir;
    SysfsTree tree(dir);
    tree.AddAcm("ttyACM0", "1-1", "0483", "5740", "", "");
    dir.WriteFile("sys/devices/pci0000:00/usb1/1-1/serial", "205A3C8B5741\n");
    tree.AddAcm("ttyACM1", "1-2", "0483", "5740", "", "");
    const std::string ports = dir.MakeDir("ports");
    // The port entry reaches /dev/null through two links, and the identity names the final target,
    // not the link in between.
    dir.Symlink("null-by-another-name", "/dev/null");
    dir.Symlink("ports/NRV7350K Card Counter (COM7)", dir.path() + "/null-by-another-name");

    std::vector<std::string> identities;
    for (const PortEntry& port : ListPresentPorts(ports, tree.root())) {
        identities.push_back(MachineIdentity(port));
    }
    // Port directory entries come first. The port directory holds only COM7, so ttyACM0 takes COM1
    // (not visible in its serial-based identity) and ttyACM1 takes COM2.
    EXPECT_EQ(identities, (std::vector<std::string>{
                              "NRV7350K Card Counter (COM7) at /dev/null",
                              "USB 0483:5740 205A3C8B5741",
                              "STMicroelectronics Virtual COM Port (COM2) at /dev/ttyACM1",
                          }));

    ScopedEnv portEnv("TALLYLINK_PORT_DIR", ports.c_str());
    ScopedEnv sysEnv("TALLYLINK_SYSFS_ROOT", tree.root().c_str());
    char name[8] = "COM1";
    ASSERT_EQ(FindDevicePort(name), 1);
    // After FindDevicePort matched COM7, MatchedMachineFor(7) gives the same identity as listed
    // above. onlyOneOfItsName holds because no other present port carries that friendly name.
    const MatchedMachine matched = MatchedMachineFor(7);
    EXPECT_EQ(matched.friendlyName, "NRV7350K Card Counter (COM7)");
    EXPECT_EQ(matched.identity, "NRV7350K Card Counter (COM7) at /dev/null");
    EXPECT_TRUE(matched.onlyOneOfItsName);
    // A number that was not matched gives an empty identity.
    EXPECT_EQ(MatchedMachineFor(8).identity, "");
}

// The directory comes from TALLYLINK_PORT_DIR when set, else from XDG_RUNTIME_DIR plus
// "/tallylink/ports", else from "/tmp/tallylink-<uid>/ports". The inner blocks limit each
// ScopedEnv to one case.
TEST(PortDirectory, DefaultFollowsTheEnvironment) {
    {
        ScopedEnv own("TALLYLINK_PORT_DIR", "/x/ports");
        EXPECT_EQ(DefaultPortDirectory(), "/x/ports");
    }
    ScopedEnv own("TALLYLINK_PORT_DIR", nullptr);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(DefaultPortDirectory(), "/run/user/1000/tallylink/ports");
    }
    // An empty XDG_RUNTIME_DIR counts as unset and falls through to /tmp with the real uid.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(DefaultPortDirectory(), "/tmp/tallylink-" + std::to_string(getuid()) + "/ports");
}

// The port directory already uses COM1 and COM2, so hardware ports are numbered from COM3 on in
// kernel-name order. ttyACM0 gets COM3, ttyS0 gets COM4 and ttyS2 gets COM5; the gap in kernel
// names leaves no gap in numbers. Directory entries are listed first, in byte order.
TEST(PresentPorts, HardwareNumbersSkipThoseOfThePortDirectory) {
    TempFolder dir;
    SysfsTree tree(dir);
    tree.AddAcm("ttyACM0", "1-1", "0483", "5740", "", "");
    tree.AddUart("ttyS0", "pnp0/00:04", 4);
    tree.AddUart("ttyS2", "pnp0/00:05", 4);
    std::string ports = dir.MakeDir("ports");
    dir.Symlink("ports/NRV7350K Card Counter (COM2)", "/dev/null");
    dir.Symlink("ports/Other (COM1)", "/dev/null");

    std::vector<PortEntry> all = ListPresentPorts(ports, tree.root());
    std::vector<std::string> names;
    for (const PortEntry& e : all) names.push_back(e.friendlyName + " -> " + e.devicePath);
    std::vector<std::string> want = {
        "NRV7350K Card Counter (COM2) -> /dev/null",
        "Other (COM1) -> /dev/null",
        "STMicroelectronics Virtual COM Port (COM3) -> /dev/ttyACM0",
        "Communications Port (COM4) -> /dev/ttyS0",
        "Communications Port (COM5) -> /dev/ttyS2",
    };
    EXPECT_EQ(names, want);
    // DevicePathForPort looks a COM number up across both sources. 9 is unused and gives "".
    EXPECT_EQ(DevicePathForPort(all, 3), "/dev/ttyACM0");
    EXPECT_EQ(DevicePathForPort(all, 2), "/dev/null");
    EXPECT_EQ(DevicePathForPort(all, 9), "");
}

// The name runs from the last "(" to the next ")". "Port (A) (COM12)" gives COM12, while "closed
// before ) (COM7" fails because its last "(" has no ")" after it. Seven characters fit an
// eight-byte buffer with its terminator. "()" succeeds with an empty name, which
// PortNumberFromName later turns into 0.
TEST(PortName, ExtractedBetweenTheLastOpeningBracketAndTheNextClosingOne) {
    struct Case {
        const char* friendly;
        bool ok;
        const char* name;
    };
    const Case cases[] = {
        {"Virtual COM Port (COM5)", true, "COM5"},
        {"Port (A) (COM12)", true, "COM12"},
        {"Port (COM3) extra", true, "COM3"},
        {"x (COM1234)", true, "COM1234"},  // 7 characters still fit
        {"x (COM12345)", false, ""},       // 8 would overrun the buffer
        {"no brackets", false, ""},
        {"open only (COM7", false, ""},
        {"closed before ) (COM7", false, ""},
        {"()", true, ""},
    };
    for (const Case& c : cases) {
        // Preset to "untouched" to show that a failed extraction leaves the output alone.
        std::string name = "untouched";
        EXPECT_EQ(ExtractPortName(c.friendly, &name), c.ok) << c.friendly;
        EXPECT_EQ(name, c.ok ? c.name : "untouched") << c.friendly;
    }
}

// Only upper-case "COM" followed by one or two digits gives a number, and "COM07" gives 7. Three
// digits, a trailing letter or another prefix give 0. Because 0 also means "no number", COM0 and
// COM00 count as none.
TEST(PortName, NumberOnlyForComWithOneOrTwoDigits) {
    struct Case {
        const char* name;
        int number;
    };
    const Case cases[] = {
        {"COM7", 7},  {"COM12", 12}, {"COM99", 99}, {"COM07", 7}, {"COM0", 0},
        {"COM00", 0}, {"COM123", 0}, {"COM", 0},    {"COMx", 0},  {"COM1x", 0},
        {"LPT1", 0},  {"com7", 0},   {"", 0},       {"CO", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNumberFromName(c.name), c.number) << c.name;
    EXPECT_EQ(PortNumberFromName(nullptr), 0);

    // An 8-byte buffer without a zero byte is read no further than needed
    // (AddressSanitizer watches the bytes after it).
    std::unique_ptr<char[]> full(new char[8]);
    std::memcpy(full.get(), "COM12345", 8);
    EXPECT_EQ(PortNumberFromName(full.get()), 0);
}

// FindDevicePort over a port directory of fixture entries; every entry
// points at /dev/null, which exists.
struct FindCase {
    const char* title;
    std::vector<const char*> entries;
    const char* found;  // nullptr: no port
};

// Lets gtest print a failing case by its title instead of its raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.title; }

class FindDevicePortTest : public ::testing::TestWithParam<FindCase> {};

// Each case builds a fresh directory of links to /dev/null and an empty sysfs class directory, so
// only the entry names decide the result.
TEST_P(FindDevicePortTest, PicksByMatchStringOrder) {
    const FindCase& c = GetParam();
    TempFolder dir;
    dir.MakeDir("ports");
    dir.MakeDir("sys/class/tty");
    for (const char* entry : c.entries) dir.Symlink(std::string("ports/") + entry, "/dev/null");
    ScopedEnv portDir("TALLYLINK_PORT_DIR", (dir.path() + "/ports").c_str());
    ScopedEnv sysfs("TALLYLINK_SYSFS_ROOT", (dir.path() + "/sys").c_str());

    // Zero-filled to all eight bytes, so the untouched check can memcmp the whole buffer.
    char name[8] = {'C', 'O', 'M', '1', 0, 0, 0, 0};
    int result = FindDevicePort(name);
    if (c.found == nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::memcmp(name, "COM1\0\0\0\0", 8), 0);  // untouched
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(name, c.found);
    }
}

// The cases rank the names: the 7350K card counter beats "STMicroelectronics Virtual COM Port",
// which beats "STM32 Virtual COM Port", whatever order the entries have. Matching is
// case-sensitive. A matching entry whose port name is malformed, 0, or above 99 is passed over, so
// "7350K f (COM5)" wins. The last argument names each test after its title.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDevicePortTest,
    ::testing::Values(
        FindCase{"stm32_after_usb_serial",
                 {"USB Serial Port (COM3)", "STM32 Virtual COM Port (COM8)"},
                 "COM8"},
        FindCase{"string2_beats_earlier_string3",
                 {"STM32 Virtual COM Port (COM4)", "STMicroelectronics Virtual COM Port (COM9)"},
                 "COM9"},
        FindCase{"string1_beats_earlier_string2",
                 {"A STMicroelectronics Virtual COM Port (COM2)", "NRV7350K Card Counter (COM7)"},
                 "COM7"},
        FindCase{"case_sensitive", {"stm32 virtual com port (COM4)"}, nullptr},
        FindCase{"two_bracketed_parts", {"Port (A) 7350K (COM12)"}, "COM12"},
        FindCase{
            "malformed_names_passed_over",
            {"7350K no brackets", "7350K open only (COM3", "7350K a (COM12345)", "7350K b (COM123)",
             "7350K c (LPT1)", "7350K d (COM)", "7350K e (COM0)", "7350K f (COM5)"},
            "COM5"},
        FindCase{"only_malformed", {"7350K (COM", "STM32 Virtual COM ()"}, nullptr},
        FindCase{"nothing_present", {}, nullptr}),
    [](const ::testing::TestParamInfo<FindCase>& row) { return row.param.title; });

// With no port directory, the sysfs tree alone supplies ports. ttyACM0 comes first by name and
// takes COM1, so the name stays COM1 and maps to /dev/ttyACM0. ListPresentPorts without arguments
// must see the same sources here.
TEST(FindDevicePort, FindsTheMachineInSysfsWithoutAnyPortDirectory) {
    TempFolder dir;
    SysfsTree tree(dir);
    AddStandardDevices(tree);
    ScopedEnv portDir("TALLYLINK_PORT_DIR", (dir.path() + "/no-ports").c_str());
    ScopedEnv sysfs("TALLYLINK_SYSFS_ROOT", tree.root().c_str());

    char name[8] = {'C', 'O', 'M', '1', 0, 0, 0, 0};
    ASSERT_EQ(FindDevicePort(name), 1);
    EXPECT_STREQ(name, "COM1");
    EXPECT_EQ(DevicePathForPort(ListPresentPorts(), PortNumberFromName(name)), "/dev/ttyACM0");
}

}  // namespace
}  // namespace tallylink
