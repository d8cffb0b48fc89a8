// tallysim as a child process for the whole-program benchmarks: started with
// the given options in a port directory of the benchmark's own, and stopped
// with SIGTERM, after which its SUMMARY line can be read. Its output is read
// all along: it logs every command, and a full pipe would stall the machine.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// A port directory and an empty sysfs tree of the benchmark's own in a
// temporary folder, with the library pointed at them, so the host's serial
// ports stay out of the way, and a state folder for the library's record
// spools; removed again at the end.
struct BenchPorts {
    tallytest::TempFolder root;
    std::string portDir;

    explicit BenchPorts(const char* name) : root(name), portDir(root.MakeDir("ports")) {
        root.MakeDir("sys");
        setenv("TALLYLINK_PORT_DIR", portDir.c_str(), 1);
        setenv("TALLYLINK_SYSFS_ROOT", (root / "sys").c_str(), 1);
        setenv("XDG_STATE_HOME", root.MakeDir("state").c_str(), 1);
    }
};

// tallysim started with the given options.
struct SimChild {
    std::unique_ptr<tallytest::ChildProcess> child;

    // Starts it; returns once it printed its port entry.
    bool Start(const std::vector<std::string>& args) {
        child = std::make_unique<tallytest::ChildProcess>(TALLYSIM_PATH, args);
        return child->WaitForText("link: ", std::chrono::seconds(10));
    }
    // Stops it and returns everything it printed.
    std::string Stop() {
        if (!child) return "";
        child->Stop(SIGTERM);
        return child->Output();
    }
};
