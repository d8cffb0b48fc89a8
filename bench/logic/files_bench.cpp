// The file work behind one record and one save: each writer opens, writes
// and closes its file, so a fetch of 20000 values costs 20000 of these.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "app/day_log.h"
#include "app/output/csv_writer.h"
#include "app/settings/settings_file.h"
#include "tests/support/temp_folder.h"

using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

std::tm Tick() {
    std::tm t{};
    t.tm_year = 114;
    t.tm_mon = 7;
    t.tm_mday = 10;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 12;
    return t;
}

const RecordCounters kDayCounters{12, 3456};

StoredSettings Day() {
    StoredSettings s;
    s.logDate = "2014-08-10";
    s.customerId = "C01";
    s.productBatch = "B07";
    s.boxNum = "12";
    s.boxCount = "20";
    s.operatorText = "12";
    return s;
}

void BM_DayLogValueLine(benchmark::State& state) {
    TempFolder dir;
    const std::string path = dir / "2014-08-10.log";
    WriteDayLogHeader(path);
    const std::tm tick = Tick();
    for (auto _ : state) benchmark::DoNotOptimize(AppendValueLine(path, tick, "100"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DayLogValueLine);

void BM_CsvAppendLine(benchmark::State& state) {
    TempFolder dir;
    const std::string path = dir / "records.csv";
    const std::string line = CsvLine({"12", "100", "1200", "A7", "2014-08-10 09:05:03"});
    for (auto _ : state) benchmark::DoNotOptimize(AppendCsvLine(path, line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsvAppendLine);

void BM_SettingsRead(benchmark::State& state) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    WriteSettingsFile(where, Day(), kDayCounters);
    for (auto _ : state) {
        StoredSettings s;
        RecordCounters counters;
        benchmark::DoNotOptimize(ReadSettingsFile(where, s, counters));
    }
}
BENCHMARK(BM_SettingsRead);

// The largest settings file read at all (1 MiB), its eleven keys after the
// long lines, so every lookup scans nearly all of it: read from the disk
// once, scanned in memory eleven times.
void BM_SettingsReadAtTheLimit(benchmark::State& state) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    StoredSettings day = Day();
    day.customerId = std::string(1000, 'c');
    WriteSettingsFile(where, day, kDayCounters);
    const std::string saved = ReadBytes(dir / "tallydesk.ini");
    std::string filler;
    while (filler.size() + saved.size() + 1002 < 1024 * 1024)
        filler += "x=" + day.customerId + "\r\n";
    WriteBytes(dir / "tallydesk.ini", "[Card Counter]\r\n" + filler + saved);
    for (auto _ : state) {
        StoredSettings s;
        RecordCounters counters;
        benchmark::DoNotOptimize(ReadSettingsFile(where, s, counters));
    }
}
BENCHMARK(BM_SettingsReadAtTheLimit)->Unit(benchmark::kMillisecond);

// A 100 MB file in the settings file's place: refused by its size before a
// byte is read.
void BM_SettingsReadOversized(benchmark::State& state) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    WriteBytes(dir / "tallydesk.ini", "[Card Counter]\r\nCount=7\r\n");
    std::filesystem::resize_file(dir / "tallydesk.ini", 100u << 20);
    for (auto _ : state) {
        StoredSettings s;
        RecordCounters counters;
        benchmark::DoNotOptimize(ReadSettingsFile(where, s, counters));
    }
}
BENCHMARK(BM_SettingsReadOversized);

// Includes the fsync of the new file and of its folder before the rename.
void BM_SettingsWrite(benchmark::State& state) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    const StoredSettings s = Day();
    for (auto _ : state) benchmark::DoNotOptimize(WriteSettingsFile(where, s, kDayCounters));
}
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
