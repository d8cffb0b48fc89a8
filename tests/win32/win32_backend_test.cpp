// The Windows backend's own parts, linked statically so the internals are
// reachable: the SetupAPI port source over the friendly name the test
// script put in wine's registry, the failure report's system text, and the
// serial engine's reports when the machine goes away.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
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
