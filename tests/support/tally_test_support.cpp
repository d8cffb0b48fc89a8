/*
 * Test helpers for the serial link. ScopedEnv sets or unsets one environment variable and puts the
 * old state back. FailureCapture becomes the library's failure sink, collecting reports and, while
 * held, blocking the reporting thread until Release. PtyPair opens a pseudo-terminal whose raw
 * slave the code under test opens by path, and reads and writes its master with poll-based
 * timeouts. SimulatedMachine builds a temporary port, sysfs and state tree, points the environment
 * at it and serves a simulated machine on a pty there.
 */
#include "tests/support/tally_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "link/failure_report.h"
#include "tests/support/wait_until.h"

namespace tallytest {

namespace {

// The sink is a plain function, so it finds the live capture through this pointer; it is atomic
// because Sink may run on a thread other than the test's.
std::atomic<FailureCapture*> g_capture{nullptr};

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    // Copied before setenv, since setenv may overwrite the storage that getenv pointed into.
    if (had_) old_ = old;
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

FailureCapture::FailureCapture() {
    g_capture.store(this);
    tallylink::SetFailureSinkForTesting(&FailureCapture::Sink);
}

// Releases first, so that a reporter blocked inside Sink is let go before the sink is removed.
FailureCapture::~FailureCapture() {
    Release();
    tallylink::SetFailureSinkForTesting(nullptr);
    g_capture.store(nullptr);
}

// Returns at once when no capture is live. Otherwise it stores the report, wakes WaitFor, and then
// keeps the reporting thread here for as long as hold_ is set.
void FailureCapture::Sink(const char* text, const char* caption) {
    FailureCapture* self = g_capture.load();
    if (self == nullptr) return;
    std::unique_lock<std::mutex> lock(self->lock_);
    self->reports_.push_back(text);
    self->captions_.push_back(caption);
    self->changed_.notify_all();
    self->changed_.wait(lock, [self] { return !self->hold_; });
}

std::vector<std::string> FailureCapture::Reports() const {
    std::lock_guard<std::mutex> lock(lock_);
    return reports_;
}

std::vector<std::string> FailureCapture::Captions() const {
    std::lock_guard<std::mutex> lock(lock_);
    return captions_;
}

// True once count reports have arrived within timeout; a count of 0 is true at once.
bool FailureCapture::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
}

void FailureCapture::Hold() {
    std::lock_guard<std::mutex> lock(lock_);
    hold_ = true;
}

void FailureCapture::Release() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        hold_ = false;
    }
    changed_.notify_all();
}

// On any failure master_ stays -1 and slavePath_ stays empty. The slave is opened only to switch
// it to raw mode, so bytes pass through without echo or line translation, and is then closed
// again.
PtyPair::PtyPair() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return;
    }
    // Non-blocking, so Read and Write wait with poll and a timeout instead of hanging.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio;
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
        close(slave);
    }
    master_ = master;
    slavePath_ = name;
}

PtyPair::~PtyPair() { CloseMaster(); }

void PtyPair::CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

// Loops until every byte is written, waiting up to 100 ms for room on EAGAIN or EINTR; on any
// other error the rest of the bytes is dropped.
void PtyPair::Write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p = {master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

// Reads at most the bytes still wanted, so anything beyond count stays queued for the next call.
// The poll timeout is recomputed each round from the single deadline.
std::vector<uint8_t> PtyPair::Read(size_t count, std::chrono::milliseconds timeout) const {
    std::vector<uint8_t> bytes;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buffer[4096];
        ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // No slave open at the moment: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return bytes;
}

// Stops once nothing arrives for quiet: with 50 ms, it returns 50 ms after the last byte.
std::vector<uint8_t> PtyPair::ReadAvailable(std::chrono::milliseconds quiet) const {
    std::vector<uint8_t> bytes;
    for (;;) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        uint8_t buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Points TALLYLINK_PORT_DIR, TALLYLINK_SYSFS_ROOT and XDG_STATE_HOME at fresh folders, so the code
// under test finds the simulated port there. When Start fails, started_ is false and error_ says
// why.
SimulatedMachine::SimulatedMachine(tallysim::Faults faults, int com,
                                   const std::string& friendlyName, bool pace)
    : dir_(new TempFolder), machine_(faults) {
    portDir_ = dir_->MakeDir("ports");
    std::string sysfs = dir_->MakeDir("sys/class/tty");
    portEnv_.reset(new ScopedEnv("TALLYLINK_PORT_DIR", portDir_.c_str()));
    sysfsEnv_.reset(new ScopedEnv("TALLYLINK_SYSFS_ROOT", (dir_->path() + "/sys").c_str()));
    stateDir_ = dir_->MakeDir("state");
    stateEnv_.reset(new ScopedEnv("XDG_STATE_HOME", stateDir_.c_str()));
    tallysim::PtyOptions options;
    options.com = com;
    options.portDir = portDir_;
    options.friendlyName = friendlyName;
    options.pace = pace;
    port_.reset(new tallysim::PtyMachine(machine_, options));
    started_ = port_->Start(&error_);
}

// A second machine on a second pty in first's port folder; the folders and environment stay
// first's, so first must outlive this one.
SimulatedMachine::SimulatedMachine(SimulatedMachine& first, const std::string& friendlyName,
                                   tallysim::Faults faults)
    : portDir_(first.portDir_), machine_(faults) {
    tallysim::PtyOptions options;
    options.portDir = portDir_;
    options.friendlyName = friendlyName;
    port_.reset(new tallysim::PtyMachine(machine_, options));
    started_ = port_->Start(&error_);
}

// Stops the port while the environment still points at its folders, then restores the variables in
// the reverse of the order they were set.
SimulatedMachine::~SimulatedMachine() {
    port_.reset();
    stateEnv_.reset();
    sysfsEnv_.reset();
    portEnv_.reset();
}

// Values wrap at 16 bits: first 65535 with count 3 stores 65535, 0 and 1.
void SimulatedMachine::AddRecords(unsigned count, unsigned first) {
    for (unsigned i = 0; i < count; ++i) machine_.AddRecord((first + i) & 0xFFFFu);
}

// The same wrapped sequence as AddRecords, for comparing what a fetch returned.
std::vector<int> RecordSequence(unsigned count, unsigned first) {
    std::vector<int> values;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) values.push_back(static_cast<int>((first + i) & 0xFFFFu));
    return values;
}

bool SimulatedMachine::WaitForClears(unsigned count, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return machine_.GetCounters().clears >= count; }, timeout);
}

std::string TallysimPath() { return TALLYSIM_PATH; }

}  // namespace tallytest
