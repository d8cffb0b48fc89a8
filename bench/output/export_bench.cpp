// Both exports of a full list, offscreen, through the real window: the
// CSV export (every line appended with its own open, write and close) and
// the "Export EXCEL" button with the in-process spreadsheet server.
//
//   output_export_bench csv|excel RECORDS FILE [RUNS]
//
// Each run builds a fresh window holding RECORDS rows, then times one export
// (the Save dialog answered at once with FILE, removed before the run) from
// its start to its return. Reports the best and median time, the time per
// record, the file's size and the process's peak memory (VmHWM), which
// includes the list's own rows.

#include <time.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/testing/scripted.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_program_location.h"

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS"), -1 when absent.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string head = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(head, 0) == 0) return std::strtol(line.c_str() + head.size(), nullptr, 10);
    return -1;
}

// The process's peak memory just before the first timed export: the window
// with its rows, Qt and the fonts, which every export starts from.
long g_peakBeforeExport = -1;

double OneRun(bool csv, int records, const std::string& file) {
    ScriptedDialogs dialogs;
    TempProgramLocation location("tallydesk");
    FixedClock clock(2014, 8, 10, 9, 5, 3);
    // No machine answers: the rows are put in directly.
    tallytest::FakeDevice device;
    device.answers = false;
    ScopedSeam<MessageBoxService> boxes(&dialogs);
    ScopedSeam<FileDialogService> files(&dialogs);
    ScopedSeam<ProgramLocation> where(&location);
    ScopedSeam<Clock> now(&clock);
    ScopedSeam<DeviceCalls> machine(&device);

    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.ShowWindow(SW_SHOW);
    dlg.Session().settings().operatorText = "A7";
    std::int32_t sum = 0;
    for (int n = 1; n <= records; ++n) {
        sum += 100 + n % 7;
        dlg.Session().PutRecord(
            Record{n, std::to_string(100 + n % 7), sum, "A7", "2014-08-10 09:05:03"});
    }
    QApplication::processEvents();
    std::remove(file.c_str());
    dialogs.savePaths = {file};

    if (g_peakBeforeExport < 0) g_peakBeforeExport = StatusKilobytes("VmHWM");
    const double start = NowMs();
    if (csv)
        dlg.ExportCsv();
    else
        dlg.SendCommand(IDC_EXPORT_EXCEL);
    const double took = NowMs() - start;
    if (!dialogs.shown.empty()) {
        std::fprintf(stderr, "export refused: %s\n", dialogs.shown[0].text.c_str());
        std::exit(1);
    }
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 4 || (kind != "csv" && kind != "excel")) {
        std::fprintf(stderr, "usage: %s csv|excel RECORDS FILE [RUNS]\n", argv[0]);
        return 2;
    }
    ++argv;
    --argc;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = std::atoi(argv[1]);
    const std::string file = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(OneRun(kind == "csv", records, file));
    std::sort(times.begin(), times.end());
    std::ifstream saved(file, std::ios::binary | std::ios::ate);
    std::printf(
        "%d records to %s: best %.0f ms, median %.0f ms, %.1f us per record, "
        "file %lld bytes, peak memory %.1f MB (%.1f MB before the first export)\n",
        records, file.c_str(), times.front(), times[times.size() / 2],
        1000.0 * times[times.size() / 2] / std::max(records, 1),
        static_cast<long long>(saved.tellg()), StatusKilobytes("VmHWM") / 1024.0,
        g_peakBeforeExport / 1024.0);
    return 0;
}
