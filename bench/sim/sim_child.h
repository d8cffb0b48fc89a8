// tallysim as a child process for the whole-program benchmarks: started with
// the given options in a port directory of the benchmark's own, and stopped
// with SIGTERM, after which its SUMMARY line can be read.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct SimChild {
    pid_t pid = -1;
    int output = -1;
    std::string text;  // what it printed so far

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
        while (text.find("link: ") == std::string::npos) {
            if (!ReadSome(10000)) return false;
        }
        return true;
    }
    bool ReadSome(int timeoutMs) {
        pollfd p = {output, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Stops it and returns everything it printed.
    std::string Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (ReadSome(5000)) {
            }
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (output >= 0) close(output);
        output = -1;
        return text;
    }
};
