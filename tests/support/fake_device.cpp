/*
 * Stands in for the device library. Every call is counted, and connect, disconnect and record
 * calls are timed. Given a real library, each call is passed on to it. Otherwise connect answers
 * connectResult and disconnect answers 1, while the state and record calls read the simulator's
 * machine, with scripted batches taking precedence over it.
 */
#include "tests/support/fake_device.h"

#include <algorithm>

namespace tallytest {

// Runs call and keeps the longest wall time seen, in whole milliseconds; call's result passes
// through unchanged.
template <typename Call>
int FakeDevice::Timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    longestCall = std::max(longestCall, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start));
    return result;
}

int FakeDevice::ConnectDov_Oz_Er() {
    ++connects;
    return Timed([&] { return real_ != nullptr ? real_->ConnectDov_Oz_Er() : connectResult; });
}

int FakeDevice::DisConnectDov_Oz_Er() {
    ++disconnects;
    return Timed([&] { return real_ != nullptr ? real_->DisConnectDov_Oz_Er() : 1; });
}

int FakeDevice::GetDov_Oz_Er_State(int* cardSum, int* recordCount) {
    ++stateCalls;
    if (real_ != nullptr) return real_->GetDov_Oz_Er_State(cardSum, recordCount);
    if (!answers) return 0;
    *cardSum = static_cast<int>(machine.CardSum());
    *recordCount = static_cast<int>(machine.RecordCount());
    return 1;
}

int FakeDevice::GetDov_Oz_Er_Record(unsigned* count, int* values) {
    ++recordCalls;
    if (real_ != nullptr) return Timed([&] { return real_->GetDov_Oz_Er_Record(count, values); });
    if (!answers) return 0;
    if (!batches.empty()) {
        const std::vector<int> batch = std::move(batches.front());
        batches.pop_front();
        // A scripted batch of 25000 values copies only 20000 into values, yet reports a count of
        // 25000.
        const size_t copied = std::min<size_t>(batch.size(), kBufferValues);
        std::copy(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(copied), values);
        *count = static_cast<unsigned>(batch.size());
        return 1;
    }
    return FetchFromMachine(count, values);
}

int FakeDevice::FetchFromMachine(unsigned* count, int* values) {
    // Refills from the machine only once everything held has been handed out. With 45000 stored
    // records, successive calls give 20000, 20000 and 5000; a fourth call gives a count of 0
    // unless new records were added meanwhile.
    if (held_.empty() && machine.RecordCount() > 0) {
        for (uint16_t v : machine.Records()) held_.push_back(v);
        machine.Receive(tallysim::kCmdClearRecords, sizeof tallysim::kCmdClearRecords);
    }
    const size_t n = std::min<size_t>(held_.size(), kBufferValues);
    std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n), values);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    *count = static_cast<unsigned>(n);
    return 1;
}

}  // namespace tallytest
