// Taking in one fetch: the values a single GetDov_Oz_Er_Record delivers go
// through the fetch loop of the capture tick (two day log lines each, the
// records on top of the list, a refresh of the bound controls), offscreen.
//
//   app_capture_bench [RUNS]
//
// For 1 value (a tick's usual fetch), 1000, 5000 and 20000 values (the
// fetch buffer's size) into an empty list, 20000 more into a list already
// holding 60000 rows (a long day), and 30000 values (two calls of one
// fetch: the library holds 10000 back), it reports the best and median
// time of one tick over RUNS fresh windows, the time per record, and the
// time the first paint afterwards takes. Every tick makes the fetch
// durable: one fdatasync of the day log and a save of the counters (a new
// settings file, fsync, rename, fsync of the folder); the last two columns
// time those two steps alone, in the same window after the tick: the sync
// of as many lines as the tick wrote, and one save of the counters.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "framework/testing/scripted.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_program_location.h"

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
    double tick;
    double paint;
    double sync;      // one fdatasync of the day log
    double counters;  // one save of the counters
};

// Quantities as the machine makes them, no two neighbours equal so that
// every value is a record also with SPECIAL_COUNT on.
std::vector<int> Quantities(int n) {
    std::vector<int> q;
    for (int i = 0; i < n; ++i) q.push_back(100 + i % 7);
    return q;
}

// One tick of n values into a list that already holds rowsBefore rows.
Timing OneRun(int n, int rowsBefore) {
    ScriptedDialogs dialogs;
    TempProgramLocation location("tallydesk");
    FixedClock clock(2014, 8, 10, 9, 5, 12);
    // The prepared batches, one a fetch.
    tallytest::FakeDevice device;
    device.connectResult = 1;
    for (int left = rowsBefore; left > 0; left -= 20000)
        device.batches.push_back(Quantities(std::min(left, 20000)));
    // Full calls make the window call again: an empty one ends the fetch
    // that fills the list beforehand.
    if (rowsBefore > 0) device.batches.push_back({});
    // A fetch of more than a buffer: the library hands out 20000 and holds
    // the rest back for the next call.
    for (int left = n; left > 0; left -= 20000)
        device.batches.push_back(Quantities(std::min(left, 20000)));
    ScopedSeam<MessageBoxService> boxes(&dialogs);
    ScopedSeam<ProgramLocation> where(&location);
    ScopedSeam<Clock> now(&clock);
    ScopedSeam<DeviceCalls> machine(&device);

    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.ShowWindow(SW_SHOW);
    QApplication::processEvents();
    const std::size_t timedCalls = static_cast<std::size_t>((n + 19999) / 20000);
    while (device.batches.size() > timedCalls) dlg.Session().Tick();
    QApplication::processEvents();

    const double start = NowMs();
    dlg.Session().Tick();
    const double taken = NowMs();
    QApplication::processEvents();
    dlg.Widget()->repaint();
    const double painted = NowMs();
    if (dlg.RecordList().GetItemCount() != rowsBefore + n) {
        std::fprintf(stderr, "expected %d rows, got %d\n", rowsBefore + n,
                     dlg.RecordList().GetItemCount());
        std::exit(1);
    }
    // The sync's share: as many bytes again (two lines a value) appended
    // without a sync, then the one fdatasync a fetch makes.
    const int fd = open(dlg.Session().dayLogPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string lines;
    for (int i = 0; i < 2 * n; ++i) lines += "  09:05:12 :103\r\n";
    if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) std::exit(1);
    const double syncStart = NowMs();
    fdatasync(fd);
    close(fd);
    const double synced = NowMs();
    dlg.Session().SaveCounters();
    const double saved = NowMs();
    dlg.DestroyWindow();
    return {taken - start, painted - taken, synced - syncStart, saved - synced};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%8s %10s %10s %10s %14s %10s %10s %12s\n", "values", "rows before", "best ms",
                "median ms", "us per record", "paint ms", "sync ms", "counters ms");
    const std::pair<int, int> cases[] = {{1, 0},     {1000, 0},      {5000, 0},
                                         {20000, 0}, {20000, 60000}, {30000, 0}};
    for (const auto& [n, before] : cases) {
        std::vector<Timing> t;
        for (int r = 0; r < runs; ++r) t.push_back(OneRun(n, before));
        std::sort(t.begin(), t.end(),
                  [](const Timing& a, const Timing& b) { return a.tick < b.tick; });
        const Timing& median = t[t.size() / 2];
        std::printf("%8d %10d %10.1f %10.1f %14.2f %10.1f %10.2f %12.2f\n", n, before,
                    t.front().tick, median.tick, median.tick * 1000.0 / n, median.paint,
                    median.sync, median.counters);
        std::fflush(stdout);
    }
    return 0;
}
