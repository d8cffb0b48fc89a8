// Window timers: a dialog's timers by id, each tick handed to the dialog's
// timer handler one at a time, and the hold that pauses every window timer
// of the program while a window is drawn at once.
#pragma once

#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "framework/afx_types.h"

class QObject;

class WindowTimers {
  public:
    // Runs the timer handler for one tick; it may set and kill timers, and
    // close the window (which kills them all).
    using Tick = std::function<void(UINT_PTR id)>;

    explicit WindowTimers(Tick tick);
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;
    ~WindowTimers();

    // Starts timer id, replacing one of the same id; its ticks arrive while
    // context lives.
    void Set(QObject* context, UINT_PTR id, UINT elapseMs);
    bool Kill(UINT_PTR id);  // false for a timer that is not running
    bool Has(UINT_PTR id) const;
    // Stops every timer. forgetTicks also forgets which ticks are running
    // or due.
    void KillAll(bool forgetTicks);

    // While a Hold lives, no window timer tick of the program is handled
    // (ticks due meanwhile fold into the next one): drawing a window at once
    // must not run a capture tick.
    class Hold {
      public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
    static bool Held();

  private:
    void Fire(UINT_PTR id);

    struct TickState {
        bool running = false;
        bool pending = false;
    };
    Tick tick_;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers_;
    std::map<UINT_PTR, TickState> ticks_;
    // Holds in force, for every dialog's timers.
    static int holds_;
};
