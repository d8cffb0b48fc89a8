// Times one GetDov_Oz_Er_Record through tallylink.dll under wine, fetching
// the records of `tallysim --pace --records N` on COM7 (started outside wine
// by tests/win32/with_tallysim.sh, one simulator per run), and sets the time
// against the line's floor (bench/wire_floor.h).
//
//   scripts/build-windows --bench     (3 runs of 20000 records per DLL)
//   dll_fetch_bench [records <= 20000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/wire_floor.h"
#include "link/tallylink.h"

int main(int argc, char** argv) {
    const unsigned records = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 20000;
    if (records > 20000) {
        std::fprintf(stderr, "usage: dll_fetch_bench [records <= 20000]\n");
        return 2;
    }
    const WireFloor wire = WireFloorFor(records);
    std::vector<int> values(20000);
    if (ConnectDov_Oz_Er() != 1) {
        std::fprintf(stderr, "no connection to COM7\n");
        return 1;
    }
    unsigned count = 0;
    const auto start = std::chrono::steady_clock::now();
    const int ok = GetDov_Oz_Er_Record(&count, values.data());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DisConnectDov_Oz_Er();
    if (ok != 1 || count != records) {
        std::fprintf(stderr, "fetch failed (result %d, count %u)\n", ok, count);
        return 1;
    }
    std::printf(
        "%u records: %.3f s, floor %.3f s (%u reply + %u command bytes), %.3f x floor, "
        "%.3f x replies-only floor (%.3f s)\n",
        records, seconds, wire.seconds, wire.replyBytes, wire.commandBytes, seconds / wire.seconds,
        seconds / wire.replySeconds, wire.replySeconds);
    return 0;
}
