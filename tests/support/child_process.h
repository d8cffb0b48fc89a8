// A program (tallysim, mostly) as a child process of a test or benchmark:
// its standard input is the caller's to write, and everything it prints
// (standard output and error) is collected by a thread of its own, so a
// chatty child never stalls on a full pipe. Qt-free; a Qt test waits on
// Output() with QtWaitUntil to keep its event loop turning.
//
//   tallytest::ChildProcess sim(tallytest::TallysimPath(), {"--com", "7"});
//   ASSERT_TRUE(sim.WaitForText("link: "));
//   sim.Write("120\n");                 // a count made on the machine
//   EXPECT_EQ(sim.Stop(SIGTERM), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace tallytest {

class ChildProcess {
  public:
    // Starts program with args; env entries ("NAME=value") are added to the
    // child's environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    // A child still running is woken (should it be stopped) and ended with
    // SIGTERM, or SIGKILL when it does not end within a few seconds.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0 && !ended_; }
    pid_t pid() const { return pid_; }
    // Writes to its standard input.
    void Write(const std::string& text) const;
    void Signal(int sig) const;

    // Everything it printed so far.
    std::string Output() const;
    // Waits until text is in what it printed.
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = kWaitLimit) const;
    // The next whole line it printed that starts with prefix, passing over
    // the lines before it; "" when none came within limit.
    std::string WaitLine(const std::string& prefix, std::chrono::milliseconds limit);

    // Sends sig and waits for the child to end, and for the rest of its
    // output: its exit code, or 128 plus the signal that ended it.
    int Stop(int sig);
    // Waits for the child to end by itself: its exit code, or -1 when a
    // signal ended it.
    int Wait();

  private:
    int Reap(bool signalled128);
    void ReadAll();

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    mutable std::condition_variable grew_;
    std::string text_;
    bool closed_ = false;  // its output ended
    size_t lineCursor_ = 0;
};

}  // namespace tallytest
