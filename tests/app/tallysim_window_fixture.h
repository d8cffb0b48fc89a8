// The program's window against the real device library and tallysim on a
// pseudo-terminal: the simulator as a child process, and a window test with
// every seam but the device calls installed (the real calls, counted).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "framework/testing/scripted.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_device.h"
#include "tests/support/qt_wait_until.h"
#include "tests/support/temp_program_location.h"

namespace {

// tallysim as a child process: quantities go to its standard input, and
// what it prints is its log.
class Tallysim : public tallytest::ChildProcess {
  public:
    Tallysim(const std::string& folder, const std::vector<std::string>& extra)
        : ChildProcess(TALLYSIM_PATH, Args(folder, extra)) {}
    // Waits until the port is registered (the "name:" line is printed).
    bool WaitReady() const { return WaitForLine("name: "); }
    // Waits until the simulator logged text (a command it took, a count).
    bool WaitForLine(const std::string& text) const {
        return tallytest::QtWaitUntil([&] { return Log().find(text) != std::string::npos; });
    }
    void Count(int quantity) const { Write(std::to_string(quantity) + "\n"); }
    std::string Log() const { return Output(); }

  private:
    static std::vector<std::string> Args(const std::string& folder,
                                         const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--com", "7", "--port-dir", folder + "ports"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

class EndToEnd : public ::testing::Test {
  protected:
    EndToEnd() {
        std::filesystem::create_directories(location.Folder() + "ports");
        std::filesystem::create_directories(location.Folder() + "sys");
        setenv("TALLYLINK_PORT_DIR", (location.Folder() + "ports").c_str(), 1);
        // No host serial hardware in the way.
        setenv("TALLYLINK_SYSFS_ROOT", (location.Folder() + "sys").c_str(), 1);
    }
    ~EndToEnd() override {
        unsetenv("TALLYLINK_PORT_DIR");
        unsetenv("TALLYLINK_SYSFS_ROOT");
    }

    std::string DayLog() const {
        return location.Read("Record/2014-08-10.log").value_or("<no day log>");
    }
    std::vector<std::string> Quantities(CMytallydeskDlg& dlg) const {
        std::vector<std::string> q;
        for (int row = dlg.RecordList().GetItemCount() - 1; row >= 0; --row)
            q.push_back(dlg.RecordList().GetItemText(row, 1));
        return q;
    }
    // Waits until the list holds at least n rows.
    static bool WaitForRows(CMytallydeskDlg& dlg, int n) {
        return tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() >= n; });
    }
    // Waits until n more polls have begun: with the first n - 1 of them done.
    bool WaitForPolls(int n) {
        const int target = device.recordCalls + n;
        return tallytest::QtWaitUntil([&] { return device.recordCalls >= target; });
    }
    // A window whose capture ticks come every 200 ms instead of 800: the
    // machine's replies take a few milliseconds, its silence is measured in
    // polls of a whole reply timeout (1 s) each.
    void Open(CMytallydeskDlg& dlg) {
        dlg.SetCaptureInterval(kTickMs);
        dlg.Create();
    }
    static constexpr UINT kTickMs = 200;

    // A simulator holding `records` stored records, which it sends at the
    // pace of a 115200-baud line; null when it did not start.
    std::unique_ptr<Tallysim> PacedMachine(int records) {
        auto sim = std::make_unique<Tallysim>(
            location.Folder(),
            std::vector<std::string>{"--pace", "--records", std::to_string(records)});
        if (!sim->running() || !sim->WaitReady()) return nullptr;
        return sim;
    }

    bool Shown(const std::string& caption) const {
        for (const auto& box : dialogs.shown)
            if (box.caption == caption) return true;
        return false;
    }

    ScriptedDialogs dialogs;
    TempProgramLocation location{"tallydesk"};
    FixedClock clock{2014, 8, 10, 9, 5, 12};
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
    ScopedSeam<Clock> now{&clock};
    // The real calls (taken before the seam is installed), counted and timed.
    tallytest::FakeDevice device{Device()};
    ScopedSeam<DeviceCalls> machine{&device};
};

inline size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace
