// The record history at scale, offscreen.
//
//   history_bench [RECORDS] [RUNS]
//
// Makes (once; kept in the build tree) a database of RECORDS records
// (default 10 million; history_database.h says what they look like), then
// reports best and median over RUNS runs of:
//   - a search as the History window's Find runs it (first page of the
//     table, totals, totals per day, batch and operator, the chart), each
//     on a new connection: by batch, by operator (both over the whole year),
//     one day, and the whole year unfiltered;
//   - page 100 of the operator's records (keyset paging stays flat);
//   - the History window opened on a day of the data, to its first paint;
//   - storing a 20000-record fetch into that database, and what it adds to
//     the capture session's intake of 20000 values (the same fetch without
//     and with the history); the records it adds are removed afterwards.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/session/capture_session.h"
#include "app/window/history_window.h"
#include "bench/history/history_database.h"
#include "framework/seams.h"
#include "framework/testing/scripted.h"
#include "history/history_store.h"
#include "history/sqlite_history_queries.h"
#include "history/station_history.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_folder.h"

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The processor time of this process: on a machine shared with other
// work, the wall time of a run also holds the time it waited for a core.
double CpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figures {
    double best;
    double median;
    double cpuMedian = -1;
};

Figures Time(int runs, const std::function<void()>& run) {
    std::vector<std::pair<double, double>> ms;
    for (int r = 0; r < runs; ++r) {
        const double start = NowMs();
        const double cpuStart = CpuMs();
        run();
        ms.emplace_back(NowMs() - start, CpuMs() - cpuStart);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front().first, ms[ms.size() / 2].first, ms[ms.size() / 2].second};
}

void Report(const char* what, const Figures& f, const std::string& note = "") {
    if (f.cpuMedian >= 0) {
        std::printf("%-52s %9.1f %9.1f %9.1f  %s\n", what, f.best, f.median, f.cpuMedian,
                    note.c_str());
    } else {
        std::printf("%-52s %9.1f %9.1f %9s  %s\n", what, f.best, f.median, "", note.c_str());
    }
    std::fflush(stdout);
}

// What the window's Find asks; the number of records found.
std::int64_t Find(const std::string& path, const HistoryFilter& filter) {
    history::SqliteHistoryQueries queries(path);
    const std::vector<HistoryRecord> page = queries.Page(filter, nullptr, 200);
    const HistoryTotal total = queries.Totals(filter);
    for (HistoryGrouping g :
         {HistoryGrouping::kDay, HistoryGrouping::kBatch, HistoryGrouping::kOperator})
        queries.TotalsBy(filter, g);
    CardsChart(queries, filter);
    if (!queries.Error().empty()) {
        std::fprintf(stderr, "history_bench: %s\n", queries.Error().c_str());
        std::exit(1);
    }
    if (page.empty() != (total.records == 0)) {
        std::fprintf(stderr, "history_bench: page and totals disagree\n");
        std::exit(1);
    }
    return total.records;
}

// A clock standing on 2030-01-01, the day the timed fetches are stamped
// with, so their tally rows are easy to take out again.
class BenchClock : public CaptureClock {
  public:
    BenchClock() { strptime("2030-01-01 10:00:00", "%Y-%m-%d %H:%M:%S", &local); }
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    std::tm LocalTime() override { return local; }
    std::tm local{};
};

// Removes what the timed fetches added (the sequence goes on, as always).
void RemoveBenchRecords(const std::string& path, std::int64_t after) {
    history::SqliteConnection db;
    if (db.Open(path, SQLITE_OPEN_READWRITE) != SQLITE_OK) std::exit(1);
    const std::string sql = "DELETE FROM records WHERE seq > " + std::to_string(after) +
                            "; DELETE FROM tallies WHERE day = '2030-01-01';"
                            " PRAGMA wal_checkpoint(TRUNCATE);";
    if (db.Exec(sql.c_str()) != SQLITE_OK) std::exit(1);
}

std::int64_t LastSequence(const std::string& path) {
    history::SqliteConnection db;
    history::SqliteStatement q;
    if (db.Open(path, SQLITE_OPEN_READWRITE) != SQLITE_OK ||
        q.Prepare(db.get(), "SELECT value FROM counters WHERE name = 'last_sequence'") !=
            SQLITE_OK ||
        q.Step() != SQLITE_ROW)
        std::exit(1);
    return q.Int(0);
}

// One capture session's intake of n values (a fetch of the capture tick),
// with the history or without: the wall and processor time of the fetch.
std::pair<double, double> Intake(const std::string& path, int n, bool withHistory) {
    tallytest::TempFolder folder("tallybench");
    tallytest::FakeDevice device;
    BenchClock clock;
    CaptureView view;
    CaptureSession session(device, clock, view);
    session.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
    session.LoadSettings();
    session.OpenDayLog();
    history::HistoryStore store(path);
    history::StationHistory kept(store, "bench-station");
    if (withHistory) {
        session.SetHistory(&kept);
        // The file is opened by the first record of a run, not timed here.
        store.Store({});
    }
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(100 + i % 7);
    device.batches = {values};
    const double start = NowMs();
    const double cpuStart = CpuMs();
    session.Fetch(true);
    return {NowMs() - start, CpuMs() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string path =
        records == 10000000 ? std::string(TALLY_HISTORY_BENCH_DB)
                            : std::string(TALLY_HISTORY_BENCH_DB) + "." + std::to_string(records);

    const historybench::Generated made = historybench::EnsureDatabase(path, records);
    if (made.seconds > 0) {
        std::printf("made %lld records in %.1f s (%.0f records/s): %s\n",
                    static_cast<long long>(records), made.seconds,
                    static_cast<double>(records) / made.seconds, path.c_str());
    } else {
        std::printf("%lld records, made before: %s\n", static_cast<long long>(records),
                    path.c_str());
    }
    std::printf("%-52s %9s %9s %9s\n", "", "best ms", "median ms", "cpu ms");

    const std::string firstDay = historybench::DayOf(0, records);
    const std::string lastDay = historybench::DayOf(records - 1, records);
    const std::string midDay = historybench::DayOf(records / 2, records);
    const struct {
        const char* what;
        HistoryFilter filter;
    } searches[] = {
        {"find by batch (whole year)",
         {firstDay, lastDay, "", historybench::BatchOf(records / 2), "", ""}},
        {"find by operator (whole year)",
         {firstDay, lastDay, "", "", historybench::OperatorOf(records / 3), ""}},
        {"find one day (totals and hourly chart)", {midDay, midDay, "", "", "", ""}},
        {"find the whole year, no filter", {firstDay, lastDay, "", "", "", ""}},
    };
    for (const auto& s : searches) {
        std::int64_t found = 0;
        const Figures f = Time(runs, [&] { found = Find(path, s.filter); });
        Report(s.what, f, std::to_string(found) + " records");
    }
    {
        HistoryFilter byOperator{firstDay, lastDay, "", "", historybench::OperatorOf(0), ""};
        history::SqliteHistoryQueries queries(path);
        // The last record of page 99 (or of the last full page, for a
        // small database).
        HistoryRecord after = queries.Page(byOperator, nullptr, 200).back();
        for (int k = 1; k < 99; ++k) {
            const std::vector<HistoryRecord> page = queries.Page(byOperator, &after, 200);
            if (page.size() < 200) break;
            after = page.back();
        }
        Report("page 100 of an operator's records (keyset)",
               Time(runs, [&] { queries.Page(byOperator, &after, 200); }));
    }

    {
        // The window opens on "today": a day in the middle of the data.
        FixedClock clock(std::atoi(midDay.substr(0, 4).c_str()),
                         std::atoi(midDay.substr(5, 2).c_str()),
                         std::atoi(midDay.substr(8, 2).c_str()), 12, 0, 0);
        ScopedSeam<Clock> now(&clock);
        const std::vector<std::string> headings = {"NUMBER", "SINGLE QUANTITY", "SUM OF COUNT",
                                                   "OPERATOR", "RECORD TIME"};
        Report("History window opened to its first paint", Time(runs, [&] {
                   HistoryWindow window(std::make_unique<history::SqliteHistoryQueries>(path),
                                        headings, nullptr);
                   window.show();
                   window.repaint();
                   QApplication::processEvents();
               }));
    }

    const std::int64_t before = LastSequence(path);
    {
        history::HistoryStore store(path);
        store.Store({});
        std::vector<history::HistoryEntry> fetch;
        for (int i = 0; i < 20000; ++i) {
            HistoryRecord r;
            r.station = "bench-station";
            r.quantity = 100 + i % 7;
            r.quantityText = std::to_string(r.quantity);
            r.operatorName = "OP1";
            r.batch = "BENCH";
            r.recordedAt = "2030-01-01 10:00:00";
            fetch.emplace_back(std::move(r));
        }
        Report("store a 20000-record fetch (one transaction)",
               Time(runs, [&] { store.Store(fetch); }));
    }
    // The two kinds of run take turns, so a busy moment of the machine
    // falls on both alike.
    std::vector<std::pair<double, double>> without, with;
    for (int r = 0; r < runs; ++r) {
        without.push_back(Intake(path, 20000, false));
        with.push_back(Intake(path, 20000, true));
    }
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    const std::size_t mid = without.size() / 2;
    Report("intake of a 20000-value fetch, no history",
           {without.front().first, without[mid].first, without[mid].second});
    Report("intake of a 20000-value fetch, with the history",
           {with.front().first, with[mid].first, with[mid].second});
    Report("  added by the history",
           {with.front().first - without.front().first, with[mid].first - without[mid].first,
            with[mid].second - without[mid].second});
    RemoveBenchRecords(path, before);
    return 0;
}
