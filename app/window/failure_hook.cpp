// The device library's failure report, shown by the program: the library has
// no toolkit of its own and calls this hook (exported from the program with
// -rdynamic) from whichever thread met the failure, usually its monitor
// thread. The window shows it (app/window/failure_boxes.h): on its own
// thread, one box at a time, without an owner window.
#include "app/window/failure_boxes.h"
#include "link/tallylink.h"

extern "C" void tallylink_show_failure(const char* text, const char* caption) {
    ShowFailureBox(text ? text : "", caption ? caption : "");
}
