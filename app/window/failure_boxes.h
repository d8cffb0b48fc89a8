// The device library's failure reports as the window shows them: at most
// one box at a time, never opened inside the wait for a device call, and
// closed by itself when the machine it complained about is back.
//
//   ShowFailureBox(text, caption);   // from the library's hook, any thread
//   CloseFailureBox();               // the capture found the machine again
#pragma once

#include <string>

// Shows a failure report in a box with the stop icon, on the window's
// thread. On that thread, and on the thread of a device call the window
// waits for (a report made inside the call), the box is shown at once and
// the call returns when it is dismissed. From any other thread (the serial
// engine's monitor, the library's own report thread) it returns at once,
// and the box opens from the window's loop once no device call is under
// way: opened inside a call's wait it would hold that call's values, and
// the capture's ticks, back until it is dismissed. A report that comes while
// a box is open or waiting to open goes to standard error only.
void ShowFailureBox(const std::string& text, const std::string& caption);

// The machine answers again: the open failure box closes as if dismissed,
// and one waiting to open is dropped. Window's thread only.
void CloseFailureBox();
