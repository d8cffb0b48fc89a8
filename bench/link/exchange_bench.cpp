// The library's own cost of one command/reply exchange and of whole
// fetches, with a machine that answers instantly. On the wire a full page
// alone takes about 10 ms at 115200 baud, so the library's share must be
// far below that: the time of an exchange is the wait for the reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/device_api.h"
#include "link/tallylink.h"
#include "tests/link/fake_machine.h"
#include "tests/support/instant_port.h"

namespace {

using tallytest::Bytes;

int FindMachine(char* name) {
    std::strcpy(name, "COM7");
    return 1;
}

// Answers inside QueueWrite, on the caller's thread: the reply is in the
// slot and the event set before the wait begins, so what is measured is
// the library alone.
class InstantMachine : public tallytest::InstantPort {
  public:
    // Every page is made beforehand, each with its number (from 1, as the
    // machine numbers them after a state command): full ones, then the
    // short last one.
    explicit InstantMachine(unsigned records) {
        for (unsigned done = 0, number = 1;; done += tallylink::kValuesPerPage, ++number) {
            const unsigned values = std::min(records - done, tallylink::kValuesPerPage);
            pages_.push_back(tallytest::PageFrame(number, std::vector<int>(values, 1234)));
            if (values < tallylink::kValuesPerPage) break;
        }
        state_ = tallytest::StateFrame(records * 1234u, static_cast<std::uint16_t>(records));
    }
    unsigned QueueWrite(const unsigned char* bytes, unsigned count) override {
        const tallylink::Command command = CommandOf(bytes, count);
        // The records stay stored, so every fetch reads the same pages.
        if (command == tallylink::kCmdGetState) {
            cursor_ = 0;
            Deliver(state_.data(), state_.size());
        } else if (command == tallylink::kCmdGetRecordPage && cursor_ < pages_.size()) {
            const Bytes& page = pages_[cursor_++];
            Deliver(page.data(), page.size());
        }
        return ++ticket_;
    }

  private:
    std::size_t cursor_ = 0;
    unsigned ticket_ = 0;
    Bytes state_;
    std::vector<Bytes> pages_;
};

void BM_StateInstant(benchmark::State& state) {
    InstantMachine machine(3);
    tallylink::SetPortBackendForTesting(&machine, &FindMachine);
    ConnectDov_Oz_Er();
    int sum = 0, records = 0;
    for (auto _ : state) {
        if (GetDov_Oz_Er_State(&sum, &records) != 1) state.SkipWithError("no reply");
    }
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

void BM_FetchInstant(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    InstantMachine machine(n);
    tallylink::SetPortBackendForTesting(&machine, &FindMachine);
    ConnectDov_Oz_Er();
    std::vector<int> values(tallylink::kMaxRecordsPerCall);
    unsigned count = 0;
    for (auto _ : state) {
        if (GetDov_Oz_Er_Record(&count, values.data()) != 1) state.SkipWithError("fetch failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));  // records
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

// The same exchange with the reply delivered from the machine's own
// thread, as the serial engine does: adds one thread hand-off each way.
void BM_StateMachineThread(benchmark::State& state) {
    tallytest::FakeMachine machine;
    machine.AddRecords({100, 200});
    tallylink::SetPortBackendForTesting(&machine, &FindMachine);
    ConnectDov_Oz_Er();
    int sum = 0, records = 0;
    for (auto _ : state) {
        if (GetDov_Oz_Er_State(&sum, &records) != 1) state.SkipWithError("no reply");
    }
    tallylink::SetPortBackendForTesting(nullptr, nullptr);
}

BENCHMARK(BM_StateInstant);
BENCHMARK(BM_FetchInstant)->Arg(55)->Arg(20000);
BENCHMARK(BM_StateMachineThread)->UseRealTime();

}  // namespace
