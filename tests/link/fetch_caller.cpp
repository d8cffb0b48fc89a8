// A caller of the shared library as a program of its own, so tests can end
// it between calls the way a real program ends: by exiting, or killed.
//
//   link_fetch_caller OUTFILE CALLS exit|kill|hold
//
// Connects, makes CALLS calls of GetDov_Oz_Er_Record, appends every value
// handed out to OUTFILE (one a line) and prints "fetched <count>" after
// each call; then disconnects and exits 0 ("exit"), sends itself SIGKILL
// right after the last call ("kill"), or stays connected until killed
// ("hold").
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/tallylink.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTFILE CALLS exit|kill|hold\n", argv[0]);
        return 2;
    }
    const int calls = std::atoi(argv[2]);
    const bool kill = std::strcmp(argv[3], "kill") == 0;
    if (ConnectDov_Oz_Er() != 1) {
        std::printf("connect failed\n");
        return 1;
    }
    std::vector<int> values(20000);
    for (int call = 0; call < calls; ++call) {
        unsigned count = 0;
        if (GetDov_Oz_Er_Record(&count, values.data()) != 1) {
            std::printf("fetch failed\n");
            std::fflush(stdout);
            continue;
        }
        FILE* out = std::fopen(argv[1], "a");
        if (out == nullptr) return 1;
        for (unsigned i = 0; i < count && i < values.size(); ++i)
            std::fprintf(out, "%d\n", values[i]);
        std::fclose(out);
        std::printf("fetched %u\n", count);
        std::fflush(stdout);
    }
    if (kill) raise(SIGKILL);
    if (std::strcmp(argv[3], "hold") == 0) {
        for (;;) pause();
    }
    DisConnectDov_Oz_Er();
    return 0;
}
