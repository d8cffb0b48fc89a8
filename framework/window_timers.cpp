#include "framework/window_timers.h"

#include <QObject>
#include <algorithm>
#include <utility>

namespace {

// A timer may be killed from inside its own tick (a message box there keeps
// events flowing, and the operator may press Disconnect): stop it now and
// let Qt delete it once its signal has returned.
void DisposeTimer(std::unique_ptr<QTimer>& timer) {
    if (!timer) return;
    timer->stop();
    QObject::disconnect(timer.get(), nullptr, nullptr, nullptr);
    timer.release()->deleteLater();
}

}  // namespace

int WindowTimers::holds_ = 0;

WindowTimers::Hold::Hold() { ++holds_; }

WindowTimers::Hold::~Hold() { --holds_; }

bool WindowTimers::Held() { return holds_ > 0; }

WindowTimers::WindowTimers(Tick tick) : tick_(std::move(tick)) {}

WindowTimers::~WindowTimers() = default;

void WindowTimers::Set(QObject* context, UINT_PTR id, UINT elapseMs) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
    QObject::connect(timer.get(), &QTimer::timeout, context, [this, id] { Fire(id); });
    timer->start();
    auto& slot = timers_[id];
    DisposeTimer(slot);
    slot = std::move(timer);
}

bool WindowTimers::Kill(UINT_PTR id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    DisposeTimer(it->second);
    timers_.erase(it);
    const auto st = ticks_.find(id);
    if (st != ticks_.end()) st->second.pending = false;
    return true;
}

bool WindowTimers::Has(UINT_PTR id) const { return timers_.count(id) != 0; }

void WindowTimers::KillAll(bool forgetTicks) {
    for (auto& entry : timers_) DisposeTimer(entry.second);
    timers_.clear();
    if (forgetTicks) ticks_.clear();
}

void WindowTimers::Fire(UINT_PTR id) {
    if (Held()) return;
    TickState& state = ticks_[id];
    if (state.running) {
        state.pending = true;
        return;
    }
    state.running = true;
    do {
        state.pending = false;
        tick_(id);
        // The handler may have killed the timer or closed the window.
        if (!timers_.count(id)) break;
    } while (state.pending);
    const auto st = ticks_.find(id);
    if (st != ticks_.end()) {
        st->second.running = false;
        st->second.pending = false;
    }
}
