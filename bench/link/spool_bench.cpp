// What the held-back spool costs: storing values durably (temporary file,
// fdatasync, rename, fsync of the folder), reading them back, and the
// ordinary poll's case of nothing to keep, which must cost nothing. The
// state folder is a temporary one under $TMPDIR (else /tmp); the sync cost
// is that file system's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "link/record_spool.h"
#include "tests/support/temp_folder.h"

namespace {

const char kMachine[] = "NRV7350K Card Counter (COM7)";

tallylink::SpoolContent HeldBack(unsigned count) {
    tallylink::SpoolContent content;
    for (unsigned i = 0; i < count; ++i) content.values.push_back(static_cast<std::uint16_t>(i));
    return content;
}

// A spool in a state folder of the benchmark's own.
struct BenchSpool {
    tallytest::TempFolder state{"tallyspool"};
    tallylink::RecordSpool spool;
    BenchSpool() {
        setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        spool.Open(kMachine);
    }
};

// One call's worth of held-back values written durably; what a fetch of
// more than 20000 records adds before its clear, and each later call that
// hands some of them out.
void BM_SpoolStoreHeldBack(benchmark::State& state) {
    BenchSpool bench;
    const tallylink::SpoolContent content = HeldBack(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        if (!bench.spool.Store(content)) state.SkipWithError("store failed");
    }
}

// The last held-back value handed out: the file removed, the folder synced.
void BM_SpoolStoreThenRemove(benchmark::State& state) {
    BenchSpool bench;
    const tallylink::SpoolContent content = HeldBack(10);
    for (auto _ : state) {
        state.PauseTiming();
        bench.spool.Store(content);
        state.ResumeTiming();
        if (!bench.spool.Store(tallylink::SpoolContent())) state.SkipWithError("remove failed");
    }
}

// An ordinary poll: nothing held back, no file there.
void BM_SpoolStoreNothing(benchmark::State& state) {
    BenchSpool bench;
    const tallylink::SpoolContent empty;
    for (auto _ : state) benchmark::DoNotOptimize(bench.spool.Store(empty));
}

// A connect that finds held-back values: read, length and checksum checked.
void BM_SpoolOpen(benchmark::State& state) {
    BenchSpool bench;
    bench.spool.Store(HeldBack(static_cast<unsigned>(state.range(0))));
    for (auto _ : state) {
        tallylink::RecordSpool spool;
        benchmark::DoNotOptimize(spool.Open(kMachine));
    }
}

BENCHMARK(BM_SpoolStoreHeldBack)->Arg(10)->Arg(45535)->UseRealTime();
BENCHMARK(BM_SpoolStoreThenRemove)->UseRealTime();
BENCHMARK(BM_SpoolStoreNothing);
BENCHMARK(BM_SpoolOpen)->Arg(45535);

}  // namespace
