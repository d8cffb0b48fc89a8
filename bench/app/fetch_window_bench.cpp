// How long the window's event loop is held up while the operator's
// GetRecord fetches a full machine (65535 records) at the pace of a
// 115200-baud line, through the real library and tallysim on a
// pseudo-terminal, offscreen.
//
//   app_fetch_window_bench [RECORDS]
//
// A probe timer fires every 2 ms throughout; each gap between two of its
// firings, less the 2 ms, is time the loop could not run. Reported: the
// fetch's wall time, the longest gap while the machine was being paged
// (the device call runs off the window's thread), and the longest gap
// while the fetch's records are taken in (the further calls, the records
// made ready, day-logged and the counters saved on a worker, then the
// whole fetch listed on the window's thread).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "bench/sim/sim_child.h"
#include "framework/testing/scripted.h"
#include "tests/support/temp_program_location.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 65535;
    constexpr int kProbeMs = 2;

    BenchPorts ports("tallydesk-fetch-window");
    SimChild sim;
    if (!sim.Start({"--com", "7", "--port-dir", ports.portDir, "--pace", "--records",
                    std::to_string(records)})) {
        std::fprintf(stderr, "tallysim did not start\n");
        return 1;
    }
    ScriptedDialogs dialogs;
    TempProgramLocation location("tallydesk");
    ScopedSeam<MessageBoxService> boxes(&dialogs);
    ScopedSeam<ProgramLocation> where(&location);

    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.ShowWindow(SW_SHOW);
    dlg.SendCommand(IDC_CONNECT_MACHINE);

    QElapsedTimer clock;
    clock.start();
    std::vector<double> gaps;
    std::vector<double> at;  // when each gap ended, ms after the click
    // Gaps that ended while the machine was being paged (the call's wait
    // runs the loop); the rest hold the taking in of records.
    std::vector<bool> paging;
    double last = 0;
    double start = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        gaps.push_back(std::max(0.0, now - last - kProbeMs));
        at.push_back(now - start);
        paging.push_back(!dlg.GetDlgItemText(IDC_DEVICE_CALL_STATUS).empty());
        last = now;
    });
    probe.start(kProbeMs);
    last = clock.nsecsElapsed() / 1e6;
    start = last;
    dlg.SendCommand(IDC_GET_RECORD);  // the question answers Yes
    const double fetched = clock.nsecsElapsed() / 1e6;
    const std::size_t gapsInClick = gaps.size();
    while (gaps.size() == gapsInClick) app.processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();

    double longestPaging = 0;
    double longestTakeIn = 0;
    double takeIn = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (paging[i]) {
            longestPaging = std::max(longestPaging, gaps[i]);
        } else if (i > 0 && paging[i - 1]) {
            takeIn = 0;  // the loop ran between: a new stretch
        }
        if (!paging[i] && gaps[i] > 1) {
            takeIn += gaps[i];
            longestTakeIn = std::max(longestTakeIn, gaps[i]);
        }
    }
    std::printf("records stored: %d, rows listed: %d\n", records, dlg.RecordList().GetItemCount());
    std::printf("click to records listed: %.0f ms, %zu probes\n", fetched - start, gaps.size());
    std::printf("longest hold-up while the machine is paged: %.1f ms\n", longestPaging);
    std::printf("taking the records in: longest hold-up %.1f ms, %.1f ms in all\n", longestTakeIn,
                takeIn);
    if (std::getenv("BENCH_GAPS") != nullptr) {
        for (std::size_t i = 0; i < gaps.size(); ++i)
            if (gaps[i] > 10) std::printf("  gap %.1f ms ending at %.0f ms\n", gaps[i], at[i]);
    }
    dlg.DestroyWindow();
    return dlg.RecordList().GetItemCount() > 0 ? 0 : 1;
}
