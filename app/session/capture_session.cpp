#include "app/session/capture_session.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/day_log.h"
#include "app/session/fetch_block.h"
#include "app/settings/log_housekeeping.h"
#include "app/time_text.h"

namespace {

// Room the session hands to the library for one fetch. The library reports
// at most this many, but the count is never trusted to fit.
constexpr std::size_t kFetchBufferSize = 20000;

// Calls one fetch makes at most while the library keeps handing out full
// buffers: 160000 values, beyond the 65535 records the machine can store.
constexpr int kMaxCallsPerFetch = 8;

// Fetches the window's end makes at most for records held back after a
// failed call; each waits at most a reply timeout or two for the machine.
constexpr int kHeldBackAttempts = 3;

// Above this many bytes the message pane is emptied before the next fetch
// line, so it never grows without bound; text is never cut partially.
constexpr std::size_t kMessagePaneLimit = 20000;

// A line of the message pane: "------hh:mm:ss <text>-------- ".
std::string PaneLine(const std::tm& now, const std::string& text) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%.2d:%.2d:%.2d", now.tm_hour, now.tm_min, now.tm_sec);
    return std::string("------") + stamp + " " + text + "-------- \r\n";
}

}  // namespace

CaptureSession::CaptureSession(DeviceCalls& device, CaptureClock& clock, CaptureView& view)
    : device_(device), clock_(clock), view_(view) {}

void CaptureSession::SetPlaces(SettingsLocation settings, std::string recordsBase) {
    settingsLocation_ = std::move(settings);
    recordsBase_ = std::move(recordsBase);
}

std::string CaptureSession::Today() {
    return DateOfTimeString(CurrentTimeString(clock_.LocalTime()));
}

// ---- the settings file ----

bool CaptureSession::LoadSettings() {
    // The values and the book's counters hold the defaults; a key the file
    // lacks leaves its value.
    RecordCounters counters = book_.counters();
    const bool read = ReadSettingsFile(settingsLocation_, settings_, counters);
    if (read) totals_ = CaptureTotals{counters.number, counters.sum};
    fileSettings_ = settings_;
    // Counters belong to the day they were saved on; the totals keep
    // showing the stored numbers until the next record arrives.
    ApplyDayCheck(Today(), counters, settings_.logDate);
    book_.SetCounters(counters);
    return read;
}

bool CaptureSession::SaveSettings(const StoredSettings& settings) {
    if (!WriteSettingsFile(settingsLocation_, settings, book_.counters())) return false;
    settings_ = settings;
    fileSettings_ = settings;
    return true;
}

StoredSettings CaptureSession::CounterSaveSettings() const {
    // The counters belong to the day of the day log (the day check of the
    // next start compares it), the other values stay as the file has them.
    StoredSettings s = fileSettings_;
    s.logDate = settings_.logDate;
    return s;
}

void CaptureSession::SaveCounters() {
    const StoredSettings s = CounterSaveSettings();
    std::string why;
    const bool saved = WriteSettingsFile(settingsLocation_, s, book_.counters(), &why);
    CountersSaved(saved, s, why);
}

void CaptureSession::CountersSaved(bool saved, const StoredSettings& written,
                                   const std::string& why) {
    if (saved) {
        fileSettings_ = written;
        counterSaveFailureNoted_ = false;
        return;
    }
    if (counterSaveFailureNoted_) return;
    counterSaveFailureNoted_ = true;
    AddPaneNote("Counters cannot be saved (" + why + ")");
}

// ---- the day log ----

bool CaptureSession::OpenDayLog() {
    settings_.logDate = Today();
    logInRecordFolder_ = settings_.logDir.empty();
    const DayLogPlace place = PrepareDayLogPlace(settings_.logDir, recordsBase_, settings_.logDate);
    if (!place.recordFolder.empty()) logFolder_ = place.recordFolder;
    dayLogPath_ = place.path;
    return WriteDayLogHeader(dayLogPath_);
}

bool CaptureSession::OpenDayLogInRecordFolder() {
    // The chosen log folder may be on a drive that is not plugged in, or
    // removed: the day log goes to the Record folder beside the program for
    // this run. DIR_LOG stays as it is (the folder may come back, and the
    // next start tries it again) until the operator picks another folder.
    if (settings_.logDir.empty()) return false;
    const DayLogPlace record = PrepareDayLogPlace("", recordsBase_, settings_.logDate);
    if (!WriteDayLogHeader(record.path)) return false;
    logFolder_ = record.recordFolder;
    dayLogPath_ = record.path;
    logInRecordFolder_ = true;
    pane_ += "Log folder " + settings_.logDir + " cannot be used; the day log of this run is in " +
             logFolder_ + "\r\n";
    return true;
}

bool CaptureSession::UseLogFolder(const std::string& folder) {
    // A folder in which no day log can be created (read-only, gone
    // meanwhile) is not taken: the window would end at once, and since the
    // folder would be saved as DIR_LOG on the way out, it would end again at
    // every start.
    const DayLogPlace place = PrepareDayLogPlace(folder, recordsBase_, Today());
    if (!WriteDayLogHeader(place.path)) return false;
    settings_.logDir = folder;
    return true;
}

std::string CaptureSession::DeleteDayLogs(bool* headerWritten) {
    // Only day logs directly in the log folder; when the folder cannot be
    // opened nothing anywhere is deleted. The folder of the day log in use:
    // the Record folder also while the chosen folder is unavailable.
    const std::string folder =
        LogFolderToClear(logInRecordFolder_ ? std::string() : settings_.logDir, logFolder_);
    const std::string report = DayLogDeletionReport(::DeleteDayLogs(folder), folder);
    // The day log lay in that folder: it starts again with its header alone.
    *headerWritten = WriteDayLogHeader(dayLogPath_);
    return report;
}

void CaptureSession::WriteValueLine(const std::string& text) {
    WriteDayLog(DayLogValueLine(clock_.LocalTime(), text));
}

void CaptureSession::WriteBatchHeader() {
    WriteDayLog(
        DayLogBatchHeader(clock_.LocalTime(), settings_.productBatch, settings_.operatorText));
}

void CaptureSession::WriteBatchEnd() { WriteDayLog(DayLogBatchEnd(totals_.sum)); }

void CaptureSession::WriteDayLog(const std::string& lines) {
    dayLog_.Append(dayLogPath_, lines, clock_.Now());
    NoteDayLogState();
}

bool CaptureSession::FlushDayLog() { return dayLog_.Flush(dayLogPath_, clock_.Now()); }

void CaptureSession::NoteDayLogState() {
    if (dayLog_.Waiting() == dayLogWaitingNoted_) return;
    dayLogWaitingNoted_ = dayLog_.Waiting();
    if (dayLogWaitingNoted_) {
        AddPaneNote("Day log cannot be written (" + dayLog_.Reason() +
                    "): " + std::to_string(dayLog_.WaitingLines()) + " lines waiting");
    } else {
        AddPaneNote("Day log written again");
    }
}

std::string CaptureSession::DayLogFolder() const {
    return dayLogPath_.substr(0, dayLogPath_.rfind('/') + 1);
}

// ---- the machine and the capture ----

bool CaptureSession::Connect() { return device_.ConnectDov_Oz_Er() == 1; }

void CaptureSession::Disconnect() { device_.DisConnectDov_Oz_Er(); }

bool CaptureSession::ReadMachineState(int* cardSum, int* recordCount) {
    return device_.GetDov_Oz_Er_State(cardSum, recordCount) != 0;
}

void CaptureSession::StartCapture() {
    machineWatch_.Reset();
    capturing_ = true;
    WriteBatchHeader();
    KeepBatchEvent(HistoryEvent::Kind::kBatchStart);
}

void CaptureSession::StopCapture(bool writeBatchEnd) {
    machineWatch_.Reset();
    capturing_ = false;
    if (writeBatchEnd) {
        WriteBatchEnd();
        KeepBatchEvent(HistoryEvent::Kind::kBatchEnd);
    }
    captureId_ = 0;
}

void CaptureSession::Tick() {
    // The same calls the operator's Disconnect and Connect Machine make, but
    // without their message boxes; the buttons keep their states. The
    // machine may come back under another device node: connecting finds it
    // by its name again.
    if (machineWatch_.ShouldReconnect(clock_.Now())) {
        Disconnect();
        machineWatch_.Reconnected(Connect());
    }
    // Day log lines that wait are tried again now and then also when no
    // records come.
    dayLog_.RetryIfDue(dayLogPath_, clock_.Now());
    NoteDayLogState();
    if (history_ != nullptr) NoteHistory(history_->Retry());
    if (!machineWatch_.MayPoll()) return;
    // Records counted while the machine was away are still in it: the first
    // poll that answers hands them all over, numbered on from the book.
    const bool answered = Fetch(true);
    switch (machineWatch_.PollDone(answered, clock_.Now())) {
        case MachineWatch::Change::kLost:
            AddPaneNote("Machine lost, waiting for it to come back");
            break;
        case MachineWatch::Change::kBack:
            AddPaneNote("Machine back, capture goes on");
            view_.MachineBack();
            break;
        case MachineWatch::Change::kNone:
            break;
    }
}

bool CaptureSession::Fetch(bool fromCaptureTimer) {
    // A fresh buffer per fetch; the library fills values[0..count-1].
    std::vector<int> values(kFetchBufferSize);
    bool answered = false;
    std::size_t taken = 0;
    std::string fetchLine;
    // The records of all calls, in order. The rule follows the SPECIAL_COUNT
    // box as it was last saved, not its live state: the box only reaches
    // settings_.specialCount through a save. Pairs are merged within a call.
    std::vector<int> records;
    // Which of them stand for a merged pair, for the history.
    std::vector<bool> merged;
    // The library hands out at most a buffer's worth a call and holds the
    // rest back: a full buffer means more wait, and they are taken in now,
    // in order, not a tick later or never (the program may end before). The
    // calls are bounded, should a library keep coming back full.
    for (int call = 0; call < kMaxCallsPerFetch; ++call) {
        unsigned count = 0;
        // A failed call (machine silent, not connected) changes nothing; a
        // running capture tries again at the next tick.
        if (!device_.GetDov_Oz_Er_Record(&count, values.data())) break;
        answered = true;
        // The library promises at most the buffer's size, but a larger count
        // must never make the loop read past it.
        const std::size_t n = std::min<std::size_t>(count, kFetchBufferSize);
        recordsHeldBack_ = n == kFetchBufferSize;
        if (n > 0 && taken == 0) {
            fetchLine = PaneLine(clock_.LocalTime(), "Get New Reocrd:");
            if (pane_.size() > kMessagePaneLimit) pane_.clear();
        }
        std::vector<bool> pairs;
        const std::vector<int> callRecords =
            MergeDoubledPairs(values.data(), n, settings_.specialCount != 0, &pairs);
        records.insert(records.end(), callRecords.begin(), callRecords.end());
        merged.insert(merged.end(), pairs.begin(), pairs.end());
        taken += n;
        if (!recordsHeldBack_) break;
    }
    if (!answered) return false;

    view_.FetchAnswered(taken);
    if (taken > 0) {
        TakeInValues(records, merged, fromCaptureTimer);
        pane_ += fetchLine;
        view_.Refresh();
    }
    return true;
}

void CaptureSession::TakeInHeldBackRecords() {
    for (int attempt = 0; attempt < kHeldBackAttempts && recordsHeldBack_; ++attempt)
        Fetch(capturing_);
}

void CaptureSession::TakeInValues(const std::vector<int>& values, const std::vector<bool>& merged,
                                  bool fromCaptureTimer) {
    // Prepare: the records numbered and stamped, their day log lines laid
    // out in one buffer, written with one sync, the counters they end at
    // saved, and the records committed to the history — aside, while the
    // window's loop runs (tens of thousands of records take longer than the
    // window may stand still). Nothing of it is shown yet, and the view
    // takes no input meanwhile, so the book, the day log queue, the stored
    // values and the history stay as read here. Numbers handed out are on
    // the disk before any row shows them: never handed out again after a
    // kill.
    FetchBlock block;
    const RecordCounters from = book_.counters();
    const std::string operatorText = settings_.operatorText;
    const StoredSettings written = CounterSaveSettings();
    const DayLogQueue::Clock::time_point now = clock_.Now();
    bool saved = false;
    std::string why;
    std::string historyNote;
    view_.RunAside([&] {
        block = PrepareFetchBlock(values, from, operatorText, fromCaptureTimer, clock_);
        dayLog_.Append(dayLogPath_, block.logLines, now);
        saved = WriteSettingsFile(settingsLocation_, written, block.counters, &why);
        historyNote = KeepTakenRecords(block.records, values, merged, false);
    });
    NoteDayLogState();
    CountersSaved(saved, written, why);
    NoteHistory(historyNote);
    // Show: the fetch reaches the list as one insertion, and the fields and
    // the selection show its newest record: nothing is drawn in between.
    if (block.records.empty()) return;
    view_.PutRecordsOnTop(block.records.size(),
                          [&] { book_.PutPrepared(std::move(block.records), block.counters); });
    RecordsTakenIn();
}

void CaptureSession::RecordsTakenIn() {
    // After every record taken in, the totals show the counters and Box_Num
    // the newest number.
    settings_.boxNum = std::to_string(book_.number());
    totals_ = CaptureTotals{book_.number(), book_.sum()};
    view_.RecordsTaken();
}

// ---- the records ----

void CaptureSession::TakeTestRecord() {
    std::string historyNote;
    view_.PutRecordsOnTop(1, [&] {
        book_.TakeTestRecord(settings_.operatorText, CurrentTimeString(clock_.LocalTime()));
        historyNote = KeepTakenRecords({book_.row(0)}, {100}, {false}, true);
    });
    NoteHistory(historyNote);
    WriteValueLine(book_.row(0).quantity);
    RecordsTakenIn();
    SaveCounters();
}

void CaptureSession::PutRecord(Record record) {
    view_.PutRecordsOnTop(1, [&] { book_.Put(std::move(record)); });
}

void CaptureSession::ClearRecords() {
    view_.ClearRecords([&] { book_.ClearRows(); });
}

void CaptureSession::ZeroCountersAndTotals() {
    book_.ResetCounters();
    totals_ = CaptureTotals();
}

// ---- the message pane ----

void CaptureSession::AddPaneNote(const std::string& text) {
    const std::string line = PaneLine(clock_.LocalTime(), text);
    if (pane_.size() > kMessagePaneLimit) pane_.clear();
    pane_ += line;
    view_.Refresh();
}
