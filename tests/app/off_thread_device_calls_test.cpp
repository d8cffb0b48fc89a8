// The window's device calls on a thread of their own: the caller gets the
// call's answer as from a plain call, a quick call runs nothing else in the
// middle of its caller, a slow one keeps the window's loop running and is
// reported to the watcher, and no second call runs while one does.
#include "app/window/off_thread_device_calls.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/window/failure_boxes.h"
#include "framework/testing/scripted.h"
#include "tests/support/qt_wait_until.h"

namespace {

using namespace std::chrono_literals;

// A machine whose record call takes as long as the test says.
class TimedDevice : public DeviceCalls {
  public:
    std::chrono::milliseconds recordTime{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<bool> onCallThread{false};
    // A failure report the record call makes and waits for, as a connect
    // whose port set-up fails does.
    bool reportsFailure = false;

    int ConnectDov_Oz_Er() override { return 1; }
    int DisConnectDov_Oz_Er() override { return 1; }
    int GetDov_Oz_Er_State(int* cardSum, int* recordCount) override {
        *cardSum = 7;
        *recordCount = 1;
        return 1;
    }
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override {
        const int now = ++running;
        mostRunning = std::max(mostRunning.load(), now);
        onCallThread = OnDeviceCallThread();
        std::this_thread::sleep_for(recordTime);
        if (reportsFailure) ShowFailureBox("WARNING:  ReadFile() Failed", "Application Error");
        values[0] = 120;
        values[1] = 75;
        *count = 2;
        --running;
        return 1;
    }
};

class RecordingWatcher : public DeviceCallWatcher {
  public:
    int slow = 0;
    int progress = 0;
    int ended = 0;
    bool endedSlow = false;
    void DeviceCallSlow() override { ++slow; }
    void DeviceCallProgress() override { ++progress; }
    void DeviceCallEnded(bool wasSlow) override {
        ++ended;
        endedSlow = wasSlow;
    }
};

class OffThreadCalls : public ::testing::Test {
  protected:
    TimedDevice device;
    RecordingWatcher watcher;
    OffThreadDeviceCalls calls{device, watcher};
    unsigned count = 0;
    int values[2] = {0, 0};
};

}  // namespace

TEST_F(OffThreadCalls, AQuickCallAnswersLikeAPlainOneAndRunsNothingInBetween) {
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(calls.GetDov_Oz_Er_Record(&count, values), 1);
    // A machine too loaded to start and end a thread within the plain wait
    // lets the loop run, as for any longer call.
    const bool quick = std::chrono::steady_clock::now() - before <
                       std::chrono::milliseconds(OffThreadDeviceCalls::kBlockingWaitMs);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 120);
    EXPECT_EQ(values[1], 75);
    EXPECT_TRUE(device.onCallThread) << "the call ran on a thread of its own";
    EXPECT_FALSE(OnDeviceCallThread());
    if (quick) {
        EXPECT_FALSE(posted) << "an event ran in the middle of the caller";
    }
    EXPECT_EQ(watcher.slow, 0);
    EXPECT_EQ(watcher.ended, 1);
    EXPECT_FALSE(calls.Busy());
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted);
}

TEST_F(OffThreadCalls, ASlowCallKeepsTheLoopRunningAndRefusesASecondCall) {
    device.recordTime = 600ms;
    int ticks = 0;
    int refused = 0;
    bool busyInTicks = true;
    bool underWayInTicks = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        busyInTicks &= calls.Busy();
        underWayInTicks &= DeviceCallUnderWay();
        int sum = 0, records = 0;
        if (calls.GetDov_Oz_Er_State(&sum, &records) == 0) ++refused;
    });
    tick.start(20);
    EXPECT_EQ(calls.GetDov_Oz_Er_Record(&count, values), 1);
    tick.stop();

    EXPECT_EQ(count, 2u);
    EXPECT_GT(ticks, 10) << "the loop ran while the call did";
    EXPECT_EQ(refused, ticks) << "every call made meanwhile was refused";
    EXPECT_TRUE(busyInTicks);
    EXPECT_TRUE(underWayInTicks);
    EXPECT_EQ(device.mostRunning, 1);
    EXPECT_EQ(watcher.slow, 1);
    EXPECT_GE(watcher.progress, 5);
    EXPECT_EQ(watcher.ended, 1);
    EXPECT_TRUE(watcher.endedSlow);
    EXPECT_FALSE(calls.Busy());
    EXPECT_FALSE(DeviceCallUnderWay());
}

// The application is ending (its quit ends every event loop and starts no
// new one) while a slow call runs whose failure report waits for its box:
// the box is still shown and the call still ends, instead of both waiting
// for each other.
TEST_F(OffThreadCalls, ACallEndsAlsoWhileTheApplicationIsEnding) {
    ScriptedDialogs dialogs;
    ScopedSeam<MessageBoxService> boxes(&dialogs);
    device.recordTime = 300ms;
    device.reportsFailure = true;
    QTimer::singleShot(150, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(calls.GetDov_Oz_Er_Record(&count, values), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"WARNING:  ReadFile() Failed"});
    // Event loops work again for the tests after this one: an application
    // loop run to its end clears the quit.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Quick calls one after the other in one handler (a fetch's further calls,
// then the taking in of its records) share one plain wait: once the handler
// has held the loop for kBlockingWaitMs, the next call lets it run.
TEST_F(OffThreadCalls, QuickCallsInARowShareOnePlainWait) {
    device.recordTime = std::chrono::milliseconds(OffThreadDeviceCalls::kBlockingWaitMs * 3 / 4);
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_EQ(calls.GetDov_Oz_Er_Record(&count, values), 1);
    EXPECT_EQ(calls.GetDov_Oz_Er_Record(&count, values), 1);
    EXPECT_TRUE(posted) << "two calls held the loop for longer than one plain wait";
    EXPECT_EQ(watcher.slow, 0);
    EXPECT_EQ(watcher.ended, 2);
}

// Work set aside runs on another thread while the loop runs its timers; it
// counts as a call (a tick is skipped, an end waits for it, a second call
// is refused) but is never slow: nothing tells of progress, and input waits.
TEST_F(OffThreadCalls, WorkAsideKeepsTheLoopRunningAndCountsAsACall) {
    int ticks = 0;
    int refused = 0;
    bool busyInTicks = true;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        busyInTicks &= calls.Busy() && DeviceCallUnderWay();
        if (calls.GetDov_Oz_Er_Record(&count, values) == 0) ++refused;
    });
    tick.start(20);
    bool onOtherThread = false;
    const std::thread::id caller = std::this_thread::get_id();
    calls.RunAside([&] {
        onOtherThread = std::this_thread::get_id() != caller;
        std::this_thread::sleep_for(400ms);
    });
    tick.stop();

    EXPECT_TRUE(onOtherThread);
    EXPECT_GT(ticks, 5) << "the loop ran while the work did";
    EXPECT_EQ(refused, ticks);
    EXPECT_TRUE(busyInTicks);
    EXPECT_EQ(device.mostRunning, 0);
    EXPECT_EQ(watcher.slow, 0);
    EXPECT_EQ(watcher.progress, 0);
    EXPECT_EQ(watcher.ended, 1);
    EXPECT_FALSE(watcher.endedSlow);
    EXPECT_FALSE(calls.Busy());
}
