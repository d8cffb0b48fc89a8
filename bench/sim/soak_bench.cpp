// Soak: tallysim counts at uniformly random intervals (an operator counting
// stacks) with quantities 1, 2, 3 ..., while GetDov_Oz_Er_Record polls it
// at a fixed period, as the capture timer does. At the end it sets what the
// machine stored against what the library handed out: lost (cleared by
// the machine without ever being handed out), doubled (handed out twice).
//
//   sim_soak_bench SECONDS POLL_MS [MIN_MS MAX_MS [pace]]
//
// "pace" has the simulator space its reply bytes as on a 115200-baud line,
// so the time a page takes on the wire, and a count made during it, are as
// with the machine.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/sim/sim_child.h"
#include "link/tallylink.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sim_soak_bench SECONDS POLL_MS [MIN_MS MAX_MS [pace]]\n");
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const int pollMs = std::atoi(argv[2]);
    const std::string minMs = argc > 3 ? argv[3] : "300";
    const std::string maxMs = argc > 4 ? argv[4] : "3000";
    const bool pace = argc > 5 && std::string(argv[5]) == "pace";

    const BenchPorts ports("tallysoak");
    const std::string& portDir = ports.portDir;

    std::vector<std::string> args = {"--auto-between", minMs, maxMs,        "--sequence",
                                     "--seed",         "7",   "--port-dir", portDir};
    if (pace) args.push_back("--pace");
    SimChild sim;
    if (!sim.Start(args) || ConnectDov_Oz_Er() != 1) {
        std::fprintf(stderr, "no machine\n");
        return 1;
    }
    std::vector<int> handed;
    std::vector<int> values(20000);
    unsigned failedPolls = 0, polls = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        unsigned count = 0;
        ++polls;
        const auto pollStart = std::chrono::steady_clock::now();
        if (GetDov_Oz_Er_Record(&count, values.data()) == 1) {
            handed.insert(handed.end(), values.begin(), values.begin() + count);
        } else {
            ++failedPolls;
            if (getenv("SOAK_VERBOSE") != nullptr) {
                std::fprintf(stderr, "poll %u failed after %.0f ms\n", polls,
                             std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - pollStart)
                                 .count());
            }
        }
        next += std::chrono::milliseconds(pollMs);
        std::this_thread::sleep_until(next);
    }
    DisConnectDov_Oz_Er();
    const std::string out = sim.Stop();
    const size_t at = out.find("SUMMARY ");
    const std::string summary =
        at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    unsigned long stored = 0, held = 0;
    if (size_t s = summary.find("stored="); s != std::string::npos)
        stored = std::stoul(summary.substr(s + 7));
    if (size_t h = summary.find("held="); h != std::string::npos)
        held = std::stoul(summary.substr(h + 5));

    std::set<int> unique(handed.begin(), handed.end());
    const unsigned long doubled = handed.size() - unique.size();
    // Values are 1, 2, 3 ...: every one not handed out and not still held
    // by the machine is lost.
    const unsigned long lost = stored - held - unique.size();
    std::printf("%d s, poll every %d ms, counts every %s-%s ms%s: %u polls (%u failed)\n", seconds,
                pollMs, minMs.c_str(), maxMs.c_str(), pace ? ", paced" : "", polls, failedPolls);
    std::printf("stored %lu, handed out %zu, still held %lu, lost %lu (%.2f %%), doubled %lu\n",
                stored, handed.size(), held, lost, stored ? 100.0 * lost / stored : 0.0, doubled);
    std::printf("%s\n", summary.c_str());
    return doubled == 0 ? 0 : 1;
}
