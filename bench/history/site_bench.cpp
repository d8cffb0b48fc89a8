// How fast the station's history reaches the site database: a private
// PostgreSQL server (syncing its writes, as a production server does) and
// stations of the history library, each with its SQLite database and a
// sender reading it through a connection of its own.
//
//   history_site_bench burst [runs]      20000 records stored in one fetch:
//                                        the time until the site confirms all
//   history_site_bench stations [secs]   10 stations storing one record a
//                                        second each: the delay of every
//                                        record, and what is left unsent
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "history/site_sender.h"
#include "tests/support/private_postgres.h"
#include "tests/support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<history::HistoryEntry> Records(const std::string& station, int count) {
    std::vector<history::HistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        HistoryRecord r;
        r.station = station;
        r.recordNumber = i + 1;
        r.quantity = 50 + i % 200;
        r.quantityText = std::to_string(r.quantity);
        r.operatorName = "ann";
        r.customer = "C01";
        r.batch = "B07";
        r.boxCount = "40";
        r.boxNum = std::to_string(i / 40 + 1);
        r.recordedAt = "2026-12-13 10:20:30";
        r.recordedAtUtc = 1797157230;
        entries.emplace_back(r);
    }
    return entries;
}

// One station: its database, a reader on it for the sender, the sender.
struct Station {
    Station(const tallytest::TempFolder& folder, const std::string& id, const std::string& site)
        : name(id), store(folder / (id + ".sqlite")), reader(folder / (id + ".sqlite")) {
        SiteSenderOptions options;
        options.connection = site;
        options.station = id;
        sender = std::make_unique<SiteSender>(reader, options, [](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    // Stores records and wakes the sender, as the window does after a
    // fetch; the store's own last sequence (a new history numbers from the
    // microseconds since 1970, not from 0). A site that has confirmed it
    // before the store returned means the wait would measure nothing: the
    // run ends, loudly.
    std::int64_t Store(int records) {
        const std::string note = store.Store(Records(name, records));
        if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
        const std::int64_t stored = store.LastSequence();
        const std::int64_t early = sender->confirmed();
        if (stored <= last || early >= stored) {
            std::fprintf(stderr,
                         "%s: the store's last sequence is %lld (before it %lld) and the site "
                         "confirmed %lld before the store returned: the figures would be wrong\n",
                         name.c_str(), static_cast<long long>(stored), static_cast<long long>(last),
                         static_cast<long long>(early));
            std::exit(1);
        }
        sender->Wake();
        last = stored;
        return last;
    }

    std::string name;
    history::HistoryStore store;
    history::HistoryStore reader;
    std::unique_ptr<SiteSender> sender;
    std::int64_t last = 0;
};

int Burst(tallytest::PrivatePostgres& server, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const std::string site = server.FreshDatabase();
        tallytest::TempFolder folder("tallydesk-site-bench");
        Station station(folder, "station" + std::to_string(run), site);
        station.sender->Start();
        // Connected and idle first: the figure is the send, not the start.
        const std::int64_t first = station.Store(1);
        while (station.sender->confirmed() < first)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto stored = Clock::now();
        const std::int64_t last = station.Store(20000);
        const auto afterStore = Clock::now();
        while (station.sender->confirmed() < last) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto reached = Clock::now();
        times.push_back(Ms(reached - stored));
        std::printf("run %d: stored in %.1f ms, at the site %.1f ms after the store began\n",
                    run + 1, Ms(afterStore - stored), Ms(reached - stored));
    }
    std::sort(times.begin(), times.end());
    std::printf("20000 records: best %.1f ms, median %.1f ms, worst %.1f ms (%d runs)\n",
                times.front(), times[times.size() / 2], times.back(), runs);
    return 0;
}

int Stations(tallytest::PrivatePostgres& server, int seconds) {
    constexpr int kStations = 10;
    const std::string site = server.FreshDatabase();
    tallytest::TempFolder folder("tallydesk-site-bench");
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < kStations; ++i) {
        stations.push_back(std::make_unique<Station>(folder, "station" + std::to_string(i), site));
        stations.back()->sender->Start();
    }
    std::vector<std::vector<double>> delays(kStations);
    std::vector<std::thread> counters;
    for (int i = 0; i < kStations; ++i) {
        counters.emplace_back([&, i] {
            Station& s = *stations[static_cast<std::size_t>(i)];
            // The stations' counts are spread over the second.
            auto next = Clock::now() + std::chrono::milliseconds(100 * i);
            for (int n = 0; n < seconds; ++n, next += std::chrono::seconds(1)) {
                std::this_thread::sleep_until(next);
                const auto stored = Clock::now();
                const std::int64_t sequence = s.Store(1);
                while (s.sender->confirmed() < sequence) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                delays[static_cast<std::size_t>(i)].push_back(Ms(Clock::now() - stored));
            }
        });
    }
    for (std::thread& t : counters) t.join();
    std::vector<double> all;
    std::int64_t unsent = 0;
    for (int i = 0; i < kStations; ++i) {
        all.insert(all.end(), delays[static_cast<std::size_t>(i)].begin(),
                   delays[static_cast<std::size_t>(i)].end());
        unsent += stations[static_cast<std::size_t>(i)]->last -
                  stations[static_cast<std::size_t>(i)]->sender->confirmed();
    }
    std::sort(all.begin(), all.end());
    // The delays of the first and the last ten seconds: a backlog would
    // make the later ones grow.
    const auto Median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<double> early, late;
    for (const auto& d : delays) {
        early.insert(early.end(), d.begin(),
                     d.begin() + std::min<long>(10, static_cast<long>(d.size())));
        late.insert(late.end(), d.end() - std::min<long>(10, static_cast<long>(d.size())), d.end());
    }
    std::printf(
        "%d stations x %d records (one a second each): delay from store to site median %.1f ms, "
        "99th %.1f ms, worst %.1f ms; median of the first 10 s %.1f ms, of the last 10 s %.1f ms; "
        "unsent at the end %lld\n",
        kStations, seconds, all[all.size() / 2], all[all.size() * 99 / 100], all.back(),
        Median(early), Median(late), static_cast<long long>(unsent));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "burst";
    tallytest::PrivatePostgres server(true);
    if (!server.ok()) {
        std::fprintf(stderr, "no PostgreSQL: %s\n", server.why().c_str());
        return 1;
    }
    if (what == "burst") return Burst(server, argc > 2 ? std::atoi(argv[2]) : 5);
    if (what == "stations") return Stations(server, argc > 2 ? std::atoi(argv[2]) : 60);
    std::fprintf(stderr, "usage: %s burst [runs] | stations [seconds]\n", argv[0]);
    return 2;
}
