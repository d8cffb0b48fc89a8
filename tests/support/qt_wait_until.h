// WaitUntil for tests of the Qt program: the event loop keeps turning while
// the condition is looked at, so timers fire, queued calls run and the
// window repaints, as they would while the program waits for the operator.
//
//   EXPECT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() >= 2; }));
#pragma once

#include <QTest>
#include <chrono>

#include "tests/support/wait_until.h"

namespace tallytest {

// True as soon as done() holds; false when it still does not after limit.
template <typename Condition>
bool QtWaitUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

}  // namespace tallytest
