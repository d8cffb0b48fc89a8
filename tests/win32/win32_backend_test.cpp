// The Windows backend's own parts, linked statically so the internals are
// reachable: the SetupAPI port source over the friendly name the test
// script put in wine's registry, the failure report's system text, and the
// serial engine's reports when the machine goes away.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/device_api.h"
#include "link/failure_report.h"
#include "link/port_discovery.h"
#include "link/port_sources.h"
#include "link/serial_port.h"
#include "link/tallylink.h"

namespace {

using namespace std::chrono_literals;

// Collects failure reports instead of showing message boxes.
class FailureCapture {
  public:
    FailureCapture() { tallylink::SetFailureSinkForTesting(&Sink); }
    ~FailureCapture() { tallylink::SetFailureSinkForTesting(nullptr); }
    static std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    static std::vector<std::string> Captions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captions_;
    }
    static bool WaitFor(size_t n, std::chrono::milliseconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
            if (Reports().size() >= n) return true;
        }
        return Reports().size() >= n;
    }

  private:
    static void Sink(const char* text, const char* caption) {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(text);
        captions_.push_back(caption);
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> reports_;
    static inline std::vector<std::string> captions_;
};

int IgnoreBytes(const unsigned char*, unsigned) { return 0; }

TEST(PortSource, ListsTheRegisteredPortUnderItsFriendlyName) {
    const std::vector<tallylink::PortEntry> ports = tallylink::ListPresentPorts();
    bool found = false;
    for (const tallylink::PortEntry& port : ports) {
        if (port.friendlyName == "NRV7350K Card Counter (COM7)") {
            found = true;
            EXPECT_EQ(port.devicePath, "\\\\.\\COM7");
        }
    }
    EXPECT_TRUE(found) << ports.size() << " ports listed";

    char name[tallylink::kPortNameSize] = "COM1";
    ASSERT_EQ(tallylink::FindDevicePort(name), 1);
    EXPECT_STREQ(name, "COM7");
    EXPECT_EQ(tallylink::PortNumberFromName(name), 7);
}

// Devices of the Ports class made in wine's registry for one test, removed
// again afterwards; one without a friendly name among them.
class RegisteredPorts : public ::testing::Test {
  protected:
    static constexpr const char* kRoot = "System\\CurrentControlSet\\Enum\\TALLYTEST";

    void Add(const std::string& instance, const char* friendlyName) {
        const std::string key = std::string(kRoot) + "\\PORT\\" + instance;
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const char* ports = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
        RegSetValueExA(handle, "ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(ports),
                       static_cast<DWORD>(std::strlen(ports) + 1));
        if (friendlyName != nullptr) {
            RegSetValueExA(handle, "FriendlyName", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(friendlyName),
                           static_cast<DWORD>(std::strlen(friendlyName) + 1));
        }
        RegCloseKey(handle);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRoot); }

    static std::string DeviceOf(const std::string& friendlyName) {
        for (const tallylink::PortEntry& port : tallylink::ListPresentPorts()) {
            if (port.friendlyName == friendlyName) return port.devicePath;
        }
        return "(not listed)";
    }
};

TEST_F(RegisteredPorts, EveryNamedPortIsListedAndTheMatchListIsTriedInOrder) {
    Add("A", "USB Serial Port (COM3)");
    Add("B", nullptr);  // no friendly name: passed over, the search goes on
    Add("C", "STM32 Virtual COM Port (COM4)");
    Add("D", "STMicroelectronics Virtual COM Port (COM9)");
    Add("E", "stm32 virtual com port (COM5)");
    Add("F", "Port (A) (COM12)");

    EXPECT_EQ(DeviceOf("USB Serial Port (COM3)"), "\\\\.\\COM3");
    EXPECT_EQ(DeviceOf("Port (A) (COM12)"), "\\\\.\\COM12");
    const std::vector<tallylink::PortEntry> ports = tallylink::ListPresentPorts();
    struct Case {
        const char* match;
        const char* portName;  // "" when nothing matches
    } cases[] = {
        {"STMicroelectronics Virtual COM", "COM9"},
        {"STM32 Virtual COM", "COM4"},  // case-sensitive: not the lower-case COM5
        {"Port (A)", "COM12"},
        {"Card Reader", ""},
    };
    for (const Case& c : cases) {
        std::string portName;
        const bool found = tallylink::FindPortMatching(ports, c.match, &portName);
        EXPECT_EQ(found, *c.portName != '\0') << c.match;
        EXPECT_EQ(portName, c.portName) << c.match;
    }
    // The machine's own name ("7350K", registered by the test script) wins
    // over the driver's names, wherever it comes in the enumeration.
    char name[tallylink::kPortNameSize] = "COM1";
    ASSERT_EQ(tallylink::FindDevicePort(name), 1);
    EXPECT_STREQ(name, "COM7");
}

TEST(FailureText, CarriesTheSystemMessageOfTheCode) {
    const std::string system = tallylink::SystemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(system.empty());
    EXPECT_EQ(system.find("Unknown error"), std::string::npos) << system;
    EXPECT_EQ(
        tallylink::FormatFailureReport("SetCommState()", ERROR_ACCESS_DENIED, 7),
        "WARNING:  SetCommState() Failed with the following error: \n" + system + "\nPort: 7\n");
    // A code the system has no text for still gives a report.
    EXPECT_NE(tallylink::SystemErrorText(0x7FFFFFF0).find("Unknown error"), std::string::npos);
}

TEST(Engine, OpeningAPortWithoutADeviceFailsQuietly) {
    FailureCapture failures;
    tallylink::SerialPort port;
    EXPECT_EQ(port.Open(&IgnoreBytes, 9), 0);
    EXPECT_FALSE(port.IsLinkAlive());
    EXPECT_EQ(port.Close(), 1);
    EXPECT_TRUE(failures.Reports().empty());
}

TEST(Engine, AFileInPlaceOfThePortIsRefused) {
    FailureCapture failures;
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tly", 0, path), 0u);
    tallylink::SerialPort port;
    EXPECT_EQ(port.OpenDevice(&IgnoreBytes, 7, path), 0);
    EXPECT_TRUE(failures.Reports().empty());
    DeleteFileA(path);
}

// A machine pulled out after its first page (tallysim --vanish-after 1).
TEST(EngineVanish, TheMonitorReportsOnceAndEnds) {
    FailureCapture failures;
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    std::vector<int> values(20000, -1);
    unsigned count = 0xDEAD;
    EXPECT_EQ(GetDov_Oz_Er_Record(&count, values.data()), 0);
    EXPECT_EQ(count, 0xDEADu);

    ASSERT_TRUE(failures.WaitFor(1, 5000ms));
    const std::string report = failures.Reports()[0];
    EXPECT_EQ(failures.Captions()[0], "Application Error");
    EXPECT_EQ(report.rfind("WARNING:  ", 0), 0u) << report;
    EXPECT_NE(report.find("\nPort: 7\n"), std::string::npos) << report;
    const bool knownStep = report.find(" ReadFile() ") != std::string::npos ||
                           report.find(" WaitCommEvent() ") != std::string::npos;
    EXPECT_TRUE(knownStep) << report;
    // The monitor ended: no stream of reports from a wait that keeps
    // completing on the dead port.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(failures.Reports().size(), 2u);
    EXPECT_FALSE(tallylink::DefaultPortBackend().IsLinkAlive());
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);
}

}  // namespace
