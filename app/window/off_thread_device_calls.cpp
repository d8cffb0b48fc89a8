#include "app/window/off_thread_device_calls.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

thread_local bool onDeviceCallThread = false;
// Read and written on the window's thread only.
int callsUnderWay = 0;

}  // namespace

bool OnDeviceCallThread() { return onDeviceCallThread; }

bool DeviceCallUnderWay() { return callsUnderWay > 0; }

int OffThreadDeviceCalls::ConnectDov_Oz_Er() {
    return Run([this] { return calls_.ConnectDov_Oz_Er(); });
}

int OffThreadDeviceCalls::DisConnectDov_Oz_Er() {
    return Run([this] { return calls_.DisConnectDov_Oz_Er(); });
}

int OffThreadDeviceCalls::GetDov_Oz_Er_State(int* cardSum, int* recordCount) {
    return Run([&] { return calls_.GetDov_Oz_Er_State(cardSum, recordCount); });
}

int OffThreadDeviceCalls::GetDov_Oz_Er_Record(unsigned* count, int* values) {
    return Run([&] { return calls_.GetDov_Oz_Er_Record(count, values); });
}

void OffThreadDeviceCalls::RunAside(const std::function<void()>& work) {
    if (busy_) {
        work();
        return;
    }
    Run(
        [&] {
            work();
            return 1;
        },
        false);
}

std::chrono::steady_clock::time_point OffThreadDeviceCalls::HoldLoop() {
    if (!holding_) {
        holding_ = true;
        holdStart_ = std::chrono::steady_clock::now();
        // Fires as soon as any event loop runs again: the hold is over.
        QTimer::singleShot(0, &loopTurns_, [this] { holding_ = false; });
    }
    return holdStart_;
}

int OffThreadDeviceCalls::Run(const std::function<int()>& call, bool mayTakeInput) {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an event loop to keep going there is nothing to gain.
    if (app == nullptr || QThread::currentThread() != app->thread()) return call();
    // A second call while one is under way would take values in ahead of
    // the first call's, which its caller has not taken in yet.
    if (busy_) return 0;
    busy_ = true;
    ++callsUnderWay;

    QEventLoop loop;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        onDeviceCallThread = true;
        result = call();
        {
            const std::lock_guard<std::mutex> guard(doneLock);
            done.store(true);
        }
        doneSignal.notify_one();
        // Posted, so it reaches the loop also when it has not started yet.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    // Most calls (a poll that finds nothing new, a disconnect) are over
    // within a few milliseconds: they are simply waited for, and no event is
    // handled in the middle of the handler that made them. The plain waits
    // of one handler share the kBlockingWaitMs, counted from when the loop
    // last ran: a fetch's quick calls one after the other, and the taking in
    // of their records, would otherwise hold the loop up for each in turn.
    const auto began = std::chrono::steady_clock::now();
    {
        const auto since = HoldLoop();
        const auto left =
            std::chrono::milliseconds(kBlockingWaitMs) - (std::chrono::steady_clock::now() - since);
        std::unique_lock<std::mutex> guard(doneLock);
        if (left > std::chrono::steady_clock::duration::zero())
            doneSignal.wait_for(guard, left, [&] { return done.load(); });
    }
    bool loopRan = false;
    bool slow = false;
    QTimer slowTimer;
    slowTimer.setSingleShot(true);
    QObject::connect(&slowTimer, &QTimer::timeout, &loop, [&loop] { loop.exit(); });
    if (mayTakeInput) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        slowTimer.start(std::max(0, kSlowCallMs - static_cast<int>(waited.count())));
    }
    if (!done.load()) {
        loopRan = true;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!done.load() && mayTakeInput) {
        slow = true;
        watcher_.DeviceCallSlow();
        QTimer progress;
        QObject::connect(&progress, &QTimer::timeout, &loop,
                         [this] { watcher_.DeviceCallProgress(); });
        progress.start(kProgressMs);
        if (!done.load()) loop.exec();
    }
    // An application that is ending runs no more event loops (exec returns
    // at once): the events are still handled here until the call is over,
    // since a failure report made inside the call waits for its box.
    const QEventLoop::ProcessEventsFlags lastWait =
        mayTakeInput ? QEventLoop::WaitForMoreEvents
                     : QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents;
    while (!done.load()) {
        loopRan = true;
        QCoreApplication::processEvents(lastWait);
    }
    worker.join();
    // The handler goes on from here: a new hold of the loop starts.
    if (loopRan) {
        holding_ = false;
        HoldLoop();
    }

    --callsUnderWay;
    busy_ = false;
    watcher_.DeviceCallEnded(slow);
    return result;
}
