// tallysim as a child process for the program's end-to-end tests:
// quantities go to its standard input, and what it prints is its log.
// Waits turn the Qt event loop, so a window's timers run meanwhile.
// Needs TALLYSIM_PATH defined and tally_child_process, tally_qt_wait_until.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/qt_wait_until.h"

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

// The device library pointed at the simulator's port folder under folder
// (with its trailing "/"), with an empty sysfs there so no serial hardware
// of the host is in the way; the environment is restored with the object.
class SimulatorPorts {
  public:
    explicit SimulatorPorts(const std::string& folder) {
        std::filesystem::create_directories(folder + "ports");
        std::filesystem::create_directories(folder + "sys");
        setenv("TALLYLINK_PORT_DIR", (folder + "ports").c_str(), 1);
        setenv("TALLYLINK_SYSFS_ROOT", (folder + "sys").c_str(), 1);
    }
    ~SimulatorPorts() {
        unsetenv("TALLYLINK_PORT_DIR");
        unsetenv("TALLYLINK_SYSFS_ROOT");
    }
    SimulatorPorts(const SimulatorPorts&) = delete;
    SimulatorPorts& operator=(const SimulatorPorts&) = delete;
};
