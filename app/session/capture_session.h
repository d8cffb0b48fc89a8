// CaptureSession: a capture without its window. It owns the record book and
// its counters, the totals, the message pane's text, the stored values the
// capture reads (operator, batch, the SPECIAL_COUNT rule, the log folder),
// the day log and where it lies, the machine watch, the device calls and the
// fetch loop. It is handed its clock, its device calls and a view to tell
// what changed; the window (app/window) is one view, a test may be another,
// or none (the defaults do nothing). Plain C++: it builds and is tested
// without Qt, also under the sanitizers.
//
//   CaptureSession session(device, clock, view);
//   session.SetPlaces(settingsLocation, recordsFolder);
//   session.LoadSettings();
//   session.OpenDayLog();
//   session.StartCapture();         // batch header
//   session.Tick();                 // each capture tick: one poll
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/day_log_queue.h"
#include "app/machine_watch.h"
#include "app/record_book.h"
#include "app/session/capture_clock.h"
#include "app/session/device_calls.h"
#include "app/session/record_history.h"
#include "app/settings/settings_file.h"

// What a session tells the screen that shows it. Each default does what a
// session without a screen needs.
class CaptureView {
  public:
    virtual ~CaptureView() = default;
    // Runs change, which puts exactly count records on top of the book; a
    // list learns of them as one insertion, before they exist.
    virtual void PutRecordsOnTop(std::size_t count, const std::function<void()>& change) {
        (void)count;
        change();
    }
    // Runs change, which empties the book.
    virtual void ClearRecords(const std::function<void()>& change) { change(); }
    // Records were taken in (the newest is row 0 of the book); the totals
    // and Box_Num already follow the counters.
    virtual void RecordsTaken() {}
    // Runs work, which touches nothing the view reads or shows, to its end.
    // A view with an event loop keeps it running meanwhile (the work runs on
    // another thread then), taking no input until the work is over.
    virtual void RunAside(const std::function<void()>& work) { work(); }
    // A fetch was answered; it took this many values from the machine.
    virtual void FetchAnswered(std::size_t values) { (void)values; }
    // The pane's text or the totals changed.
    virtual void Refresh() {}
    // The machine answers again after the capture had found it lost.
    virtual void MachineBack() {}
};

// The totals edits: the counters as of the last record taken in (or as
// loaded), which a reset of the counters alone leaves showing.
struct CaptureTotals {
    std::int32_t recordCount = 0;
    std::int32_t sum = 0;
};

class CaptureSession {
  public:
    CaptureSession(DeviceCalls& device, CaptureClock& clock, CaptureView& view);
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // The settings file and the base of the Record folder (the program's
    // own folders); set before anything is loaded, saved or opened.
    void SetPlaces(SettingsLocation settings, std::string recordsBase);

    // ---- the settings file ----
    // The stored values and counters read over the defaults, then the day
    // check: counters of another day restart at 0 (the totals keep showing
    // the stored numbers). True when the file was read.
    bool LoadSettings();
    // Writes settings (the window's fields, taken in) with the book's
    // counters; once written they are the session's values. False when the
    // file could not be written.
    bool SaveSettings(const StoredSettings& settings);
    // Count and Sum written to the settings file, the other keys as the file
    // holds them: after each fetch that numbered records, so that a kill or a
    // power loss never hands out a box number twice. A failure is said once
    // in the pane.
    void SaveCounters();

    // ---- the day log ----
    // Chooses today's day log (in the log folder, or the Record folder when
    // none is set) and creates it with its header when missing. False when it
    // cannot be created.
    bool OpenDayLog();
    // The Record folder for this run when the chosen log folder cannot take
    // the day log (DIR_LOG stays for the next start); the pane says so.
    // False when no log folder was chosen or the Record folder fails too.
    bool OpenDayLogInRecordFolder();
    // Whether a day log can be created in folder; if so it becomes DIR_LOG.
    bool UseLogFolder(const std::string& folder);
    // Deletes the day logs of the folder in use and starts today's again
    // with its header; what was deleted, as the pane reports it. headerWritten
    // tells whether the day log could be started again.
    std::string DeleteDayLogs(bool* headerWritten);
    // Day log writers. Lines the day log does not take wait in order until
    // it does; the pane says so once, and once again when they are written.
    void WriteValueLine(const std::string& text);
    void WriteBatchHeader();
    void WriteBatchEnd();
    void WriteDayLog(const std::string& lines);
    // Writes what waits; true when nothing waits any more. Says nothing:
    // NoteDayLogState does.
    bool FlushDayLog();
    // The pane notes of the day log queue after a write or retry.
    void NoteDayLogState();
    // The folder of the day log in use, with its trailing "/".
    std::string DayLogFolder() const;

    // ---- the machine and the capture ----
    bool Connect();
    void Disconnect();
    // The machine's own counters; false (both left alone) when it does not
    // answer.
    bool ReadMachineState(int* cardSum, int* recordCount);
    // A new batch: its header in the day log. Numbering and the running sum
    // go on across batches.
    void StartCapture();
    // The capture ends, with a batch end in the day log or without.
    void StopCapture(bool writeBatchEnd);
    // One capture tick. A machine that stops answering for several ticks
    // is taken for unplugged: the pane says so once, and the ticks then try
    // quietly, at most every 2 s, to connect again, until it is back and the
    // capture goes on by itself. Waiting day log lines are retried too.
    void Tick();
    // One fetch from the machine taken into the book: the capture tick's form
    // also writes each quantity to the day log before its row. A call that
    // fills the whole buffer leaves records held back in the library, so the
    // fetch calls again at once until a call hands out fewer. False when the
    // machine did not answer.
    bool Fetch(bool fromCaptureTimer);
    // Fetches again while the last fetch left records held back in the
    // library (a call that came back full, then one that failed); a few
    // tries, as the machine may be gone for good.
    void TakeInHeldBackRecords();

    // ---- the records ----
    // TEST-ADD's made-up record, numbered and summed, stamped now; its day
    // log line, and the counters saved.
    void TakeTestRecord();
    // A record on top of the book, as given; the counters stay.
    void PutRecord(Record record);
    // Empties the book; the counters stay.
    void ClearRecords();
    // The counters and the totals to 0; the rows stay.
    void ZeroCountersAndTotals();

    // ---- the record history ----
    // Where the records, batch headers and ends are kept beyond the list;
    // none (the default) keeps nothing. Set before the capture starts.
    void SetHistory(RecordHistory* history) { history_ = history; }

    // ---- the message pane ----
    // A note in the style of the fetch lines: "------hh:mm:ss text-------- ".
    void AddPaneNote(const std::string& text);
    std::string& pane() { return pane_; }
    const std::string& pane() const { return pane_; }

    // ---- state ----
    RecordBook& book() { return book_; }
    const RecordBook& book() const { return book_; }
    // The stored values as the window's fields hold them.
    StoredSettings& settings() { return settings_; }
    const StoredSettings& settings() const { return settings_; }
    CaptureTotals& totals() { return totals_; }
    bool capturing() const { return capturing_; }
    const std::string& dayLogPath() const { return dayLogPath_; }
    const std::string& logFolder() const { return logFolder_; }
    bool logInRecordFolder() const { return logInRecordFolder_; }
    const DayLogQueue& dayLog() const { return dayLog_; }
    bool recordsHeldBack() const { return recordsHeldBack_; }
    const MachineWatch& machineWatch() const { return machineWatch_; }

  private:
    // A fetch's records (values with doubled pairs merged; merged tells which
    // stand for a pair) taken in: made ready, day-logged, the counters saved
    // and the history committed aside, then put on top.
    void TakeInValues(const std::vector<int>& values, const std::vector<bool>& merged,
                      bool fromCaptureTimer);
    // After a write of the counters: the file's values follow, or the pane
    // says once that they could not be saved.
    void CountersSaved(bool saved, const StoredSettings& written, const std::string& why);
    // The settings file's values with the day of the day log, as the
    // counters are saved with.
    StoredSettings CounterSaveSettings() const;
    // The totals and Box_Num follow the counters; the view shows the newest.
    void RecordsTakenIn();
    std::string Today();
    // Records just made (rows, oldest first, with the cards each counts and
    // which stand for a merged pair) kept in the history; the pane's note.
    // Reads only what it is handed, the settings and the clock: it runs
    // aside with the rest of a fetch's preparation.
    std::string KeepTakenRecords(const std::vector<Record>& rows, const std::vector<int>& cards,
                                 const std::vector<bool>& merged, bool test);
    // A batch header or end kept in the history.
    void KeepBatchEvent(HistoryEvent::Kind kind);
    // A note of the history's state in the pane, if any.
    void NoteHistory(const std::string& note);

    DeviceCalls& device_;
    CaptureClock& clock_;
    CaptureView& view_;
    SettingsLocation settingsLocation_;
    std::string recordsBase_;

    RecordBook book_;
    CaptureTotals totals_;
    std::string pane_;
    StoredSettings settings_;
    // The stored values as the settings file holds them (as read, or as last
    // saved): the counters' own saves keep them as they are.
    StoredSettings fileSettings_;
    bool counterSaveFailureNoted_ = false;

    std::string dayLogPath_;
    // The Record folder the day log lies in when no log folder is used.
    std::string logFolder_;
    // The day log lies in the Record folder beside the program: DIR_LOG is
    // blank, or its folder could not take the day log when it was opened.
    bool logInRecordFolder_ = false;
    DayLogQueue dayLog_;
    bool dayLogWaitingNoted_ = false;

    bool capturing_ = false;
    // The running capture's watch for a machine that went away.
    MachineWatch machineWatch_;
    // The last call of a fetch filled the whole buffer and the call after it
    // failed: the library still holds records back.
    bool recordsHeldBack_ = false;

    RecordHistory* history_ = nullptr;
    // The running capture's id (records taken outside a capture have 0).
    std::int64_t captureId_ = 0;
    std::int64_t lastCaptureId_ = 0;
};
