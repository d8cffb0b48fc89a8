// tallysim as a child process for the whole-program benchmarks: started with
// the given options in a port directory of the benchmark's own, and stopped
// with SIGTERM, after which its SUMMARY line can be read. Its output is read
// all along: it logs every command, and a full pipe would stall the machine.
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

// A port directory and an empty sysfs tree of the benchmark's own in a
// temporary folder, with the library pointed at them, so the host's serial
// ports stay out of the way; removed again at the end.
struct BenchPorts {
    tallytest::TempFolder root;
    std::string portDir;

    explicit BenchPorts(const char* name) : root(name), portDir(root.MakeDir("ports")) {
        root.MakeDir("sys");
        setenv("TALLYLINK_PORT_DIR", portDir.c_str(), 1);
        setenv("TALLYLINK_SYSFS_ROOT", (root / "sys").c_str(), 1);
    }
};

struct SimChild {
    pid_t pid = -1;
    int output = -1;
    std::mutex lock;
    std::string text;  // what it printed so far
    std::thread reader;

    // Starts tallysim with args; returns once it printed its port entry.
    bool Start(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::vector<char*> argv = {const_cast<char*>(TALLYSIM_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TALLYSIM_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        output = out[0];
        reader = std::thread([this] {
            while (ReadSome(-1)) {
            }
        });
        return tallytest::WaitUntil(
            [this] {
                std::lock_guard<std::mutex> hold(lock);
                return text.find("link: ") != std::string::npos;
            },
            std::chrono::seconds(10));
    }
    bool ReadSome(int timeoutMs) {
        pollfd p = {output, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) return false;
        std::lock_guard<std::mutex> hold(lock);
        text.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Stops it and returns everything it printed.
    std::string Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        // The reader ends at the end of the child's output.
        if (reader.joinable()) reader.join();
        if (output >= 0) close(output);
        output = -1;
        std::lock_guard<std::mutex> hold(lock);
        return text;
    }
};
