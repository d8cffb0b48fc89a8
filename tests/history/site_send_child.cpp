// A station's sender in a process of its own, for the test that kills it
// in the middle of a send: reads the history database at argv[1] through
// its own connection and sends it to the site argv[2] as station argv[3],
// argv[4] rows a batch, until the site holds sequence argv[5]. Prints
// "sent N" and exits 0 then.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "history/history_store.h"
#include "history/site_sender.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DB SITE STATION BATCH LAST\n", argv[0]);
        return 2;
    }
    history::HistoryStore history(argv[1]);
    SiteSenderOptions options;
    options.connection = argv[2];
    options.station = argv[3];
    options.batchSize = static_cast<std::size_t>(std::atoll(argv[4]));
    const std::int64_t last = std::atoll(argv[5]);
    SiteSender sender(history, options, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    sender.Start();
    while (sender.confirmed() < last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("sent %lld\n", static_cast<long long>(sender.confirmed()));
    return 0;
}
