// Waiting for a condition instead of sleeping a fixed time: the condition
// is looked at every few milliseconds until it holds or the limit passes.
// The limit is generous; a passing test never waits for it. Qt-free; tests
// that must keep the event loop turning meanwhile use qt_wait_until.h.
//
//   ASSERT_TRUE(tallytest::WaitUntil([&] { return machine.clears() >= 1; }));
#pragma once

#include <chrono>
#include <thread>

namespace tallytest {

constexpr std::chrono::milliseconds kWaitLimit{20000};

// True as soon as done() holds; false when it still does not after limit.
// A condition that is costly to look at (one that runs a tool) names a
// longer step between looks.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit,
               std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace tallytest
