/*
 * Runs a program as a child process, with a pipe on its standard input and one pipe that collects
 * both standard output and standard error. A reader thread appends that output to text_ under
 * lock_ and signals grew_, which WaitLine and WaitForText wait on. Stop and Wait reap the child
 * and then join the reader, so Output is complete after they return. The destructor closes the
 * input, then sends SIGCONT and SIGTERM, escalating to SIGKILL after 5 s.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tallytest {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the executed program, and the dup2 copies onto
    // 0, 1 and 2 do not carry that flag.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    // Built before fork: the child only calls what is safe after it.
    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into owned, so owned has to stay alive until execv.
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    // putenv keeps the given pointer rather than a copy, so the strings must live until exec; the
    // copy supplies writable char*. The entries are added on top of the inherited environment.
    std::vector<std::string> envCopy = env;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        for (std::string& e : envCopy) putenv(e.data());
        execv(argv[0], argv.data());
        // If execv fails, the child exits with 127 without running the parent's cleanup.
        _exit(127);
    }
    // The parent must close its copy of the write end, or the reader would never see the end of
    // output.
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    input_ = in[1];
    output_ = out[0];
    // The reader starts last, once output_ is set.
    reader_ = std::thread([this] { ReadAll(); });
}

ChildProcess::~ChildProcess() {
    // Closing the input first gives the child end-of-file on its standard input.
    if (input_ >= 0) close(input_);
    if (running()) {
        // SIGCONT wakes a stopped child so the SIGTERM takes effect.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        if (!WaitUntil([this] { return waitpid(pid_, &status_, WNOHANG) == pid_; },
                       std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        ended_ = true;
    }
    // The reader ends at the end of the child's output.
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) close(output_);
}

void ChildProcess::ReadAll() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output_, buffer, sizeof buffer);
        // Interrupted reads are retried, while end of file or any other error marks the output
        // closed and ends the thread.
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> hold(lock_);
        if (n <= 0) {
            closed_ = true;
            grew_.notify_all();
            return;
        }
        text_.append(buffer, static_cast<size_t>(n));
        grew_.notify_all();
    }
}

void ChildProcess::Write(const std::string& text) const {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(input_, text.data() + done, text.size() - done);
        // A failed write stops quietly and leaves the rest unsent.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::Signal(int sig) const {
    if (running()) kill(pid_, sig);
}

std::string ChildProcess::Output() const {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
}

bool ChildProcess::WaitForText(const std::string& text, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(lock_);
    // Searches all output from the start, independent of WaitLine's cursor.
    return grew_.wait_for(hold, limit, [&] { return text_.find(text) != std::string::npos; });
}

// Scans only complete lines after lineCursor_, advancing past each line whether it matches or not,
// so a skipped line is never offered again. For example, with "a\nname: x\n" and prefix "name: ",
// the line "a" is consumed and "name: x" is returned. A trailing line without a newline waits. The
// result is "" on timeout or once the output has closed.
std::string ChildProcess::WaitLine(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        size_t newline;
        while ((newline = text_.find('\n', lineCursor_)) != std::string::npos) {
            const std::string line = text_.substr(lineCursor_, newline - lineCursor_);
            lineCursor_ = newline + 1;
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
        // Any wakeup, spurious or not, leads to a rescan from the cursor.
        if (closed_ || grew_.wait_until(hold, deadline) == std::cv_status::timeout) {
            return "";
        }
    }
}

// The result is -1 if no child was started. The blocking waitpid is skipped if the destructor or
// an earlier call already reaped the child. A normal exit returns its status. A signal death
// returns 128 + signal when signalled128 is set, so SIGTERM gives 143, and -1 otherwise.
int ChildProcess::Reap(bool signalled128) {
    if (pid_ <= 0) return -1;
    if (!ended_) {
        waitpid(pid_, &status_, 0);
        ended_ = true;
    }
    // Its output is complete once the pipe ends, right after the child.
    if (reader_.joinable()) reader_.join();
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return signalled128 ? 128 + WTERMSIG(status_) : -1;
}

// Signal sends only while the child is running, then Reap reports its end.
int ChildProcess::Stop(int sig) {
    Signal(sig);
    return Reap(true);
}

// Waits for the child to exit without signalling it, and reports a death by signal as -1.
int ChildProcess::Wait() { return Reap(false); }

}  // namespace tallytest
