// Times GetDov_Oz_Er_Record fetching N records (default 20000) from
// `tallysim --pace` over a pseudo-terminal, and sets the time against the
// floor the line sets: every reply and command byte at 115200 baud (10 bit
// times a byte), with no silence anywhere. Up to 65535 records: the call
// reads them all from the machine and hands out the first 20000.
//
//   sim_fetch_bench [records] [runs]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/sim/sim_child.h"
#include "bench/wire_floor.h"
#include "link/tallylink.h"

int main(int argc, char** argv) {
    const unsigned records = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (records > 65535 || runs < 1) {
        std::fprintf(stderr, "usage: sim_fetch_bench [records <= 65535] [runs]\n");
        return 2;
    }

    const BenchPorts ports("tallybench");
    const std::string& portDir = ports.portDir;

    const WireFloor wire = WireFloorFor(records);
    const unsigned exchanges = wire.exchanges;
    const unsigned replyBytes = wire.replyBytes;
    const unsigned commandBytes = wire.commandBytes;
    const double replyFloor = wire.replySeconds;
    const double floor = wire.seconds;

    std::printf("records %u, exchanges %u, reply bytes %u, command bytes %u\n", records, exchanges,
                replyBytes, commandBytes);
    std::printf(
        "floor: %.3f s (replies and commands at 115200 baud, no silences); "
        "replies only: %.3f s\n",
        floor, replyFloor);

    std::vector<int> values(20000);
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        SimChild sim;
        sim.Start(
            {"--pace", "--records", std::to_string(records), "--seed", "1", "--port-dir", portDir});
        if (ConnectDov_Oz_Er() != 1) {
            std::fprintf(stderr, "run %d: no connection\n", run);
            sim.Stop();
            ++failures;
            continue;
        }
        unsigned count = 0;
        auto start = std::chrono::steady_clock::now();
        int ok = GetDov_Oz_Er_Record(&count, values.data());
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Beyond 20000 the rest was read and cleared too and is held back
        // for the following calls; they take it without the machine, so the
        // next run starts from an empty library.
        for (unsigned more = count; ok == 1 && more == 20000;) {
            GetDov_Oz_Er_Record(&more, values.data());
        }
        DisConnectDov_Oz_Er();
        sim.Stop();
        if (ok != 1 || count != std::min(records, 20000u)) {
            std::fprintf(stderr, "run %d: fetch failed (result %d, count %u)\n", run, ok, count);
            ++failures;
            continue;
        }
        std::printf(
            "run %d: %.3f s, %.3f x floor, %.3f x replies-only floor, "
            "%+.3f ms per exchange against the floor\n",
            run, seconds, seconds / floor, seconds / replyFloor,
            (seconds - floor) * 1000.0 / exchanges);
    }
    return failures == 0 ? 0 : 1;
}
