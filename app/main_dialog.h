// CMytallydeskDlg: the program's one window. Its record book holds the
// records and their counters, its fields the totals, the label texts and the
// day log's place; the controls show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/day_log_queue.h"
#include "app/machine_watch.h"
#include "app/record_book.h"
#include "app/record_model.h"
#include "app/settings/settings_file.h"
#include "framework/dialog.h"

class CMytallydeskDlg : public CDialog {
  public:
    explicit CMytallydeskDlg(CWnd* parent = nullptr);

    // The close sequence: records still held back by the library taken in,
    // disconnect, save the settings, then destroy.
    BOOL DestroyWindow() override;
    // EXIT, Esc, the system menu's Close and Enter end the window only once
    // the records the library still holds back are taken in and, when day
    // log lines still wait, the operator has agreed to leave them.
    void OnOK() override;
    void OnCancel() override;

    // Settings store: read once at start, written at SAVE, Del Log File and
    // close.
    void LoadSettings();
    // False when the settings file could not be written (its message has
    // been shown).
    bool SaveSettings();
    // Chooses the day log, creates it with its header when missing. When it
    // cannot be created in the chosen log folder, it goes to the Record
    // folder for this run (the message pane says so); when it cannot be
    // created there either the window ends as by Cancel.
    void OpenDayLog();
    // Day log writers. Lines the day log does not take wait in m_dayLog,
    // in order, until it does; the pane says so once, and once again when
    // they are written.
    void WriteLogLine(std::string text);
    void WriteBatchHeader();
    void WriteBatchEnd();
    void WriteDayLog(const std::string& lines);
    // The pane notes of the day log queue after a write or retry.
    void NoteDayLogState();
    // Count and Sum written to the settings file, the other keys as the file
    // holds them: after each fetch that numbered records, so that a kill or
    // a power loss never hands out a box number twice. A failure is said
    // once in the pane.
    void SaveCounters();
    // Fetches again while the last fetch left records held back in the
    // library (a call that came back full, then one that failed); a few
    // tries, as the machine may be gone for good.
    void TakeInHeldBackRecords();
    // Whether the window may end now (see OnCancel).
    bool ReadyToEnd();
    // The time between capture ticks, kDefaultCaptureIntervalMs unless set;
    // tests shorten it. Takes effect at the next START_CAPTURE.
    static constexpr UINT kDefaultCaptureIntervalMs = 800;
    void SetCaptureInterval(UINT milliseconds) { m_captureIntervalMs = milliseconds; }
    // Run by each capture tick. A machine that stops answering for several
    // ticks is taken for unplugged: the pane says so once, and the ticks
    // then try quietly, at most every 2 s, to connect again, until it is
    // back and the capture goes on by itself.
    void PollRecords();
    // One fetch from the machine taken into the list: the capture tick's
    // form also writes each quantity to the day log before its row. A call
    // that fills the whole buffer leaves records held back in the library,
    // so the fetch calls again at once until a call hands out fewer. False
    // when the machine did not answer.
    bool FetchRecords(bool fromCaptureTimer);
    // A note in the message pane, in the style of its fetch lines.
    void AddPaneNote(const char* text);
    // The fetch loop over n values (SPECIAL_COUNT pairs merged when the
    // saved setting is on), each numbered and summed by the record book.
    // Returns their day log lines, which the caller writes.
    std::string TakeInValues(const int* values, std::size_t n, bool fromCaptureTimer);
    // TEST-ADD's made-up record, numbered and summed by the record book,
    // stamped now; its day log line and a refresh.
    void TakeTestRecord();
    // A record on top of the book and the list, as given; the counters stay.
    void PutRecord(Record record);
    // After records were taken in: the totals and Box_Num follow the
    // counters, the newest record is selected and focused, its quantity and
    // time are in the fields, Print One Page is enabled, and a refresh.
    void ShowTakenRecords();
    // Empties the book and the list; the counters stay.
    void ClearRecords();
    // The counters and the totals to 0, the totals edits showing "0"; the
    // rows stay.
    void ZeroCountersAndTotals();

    // ---- fields, in declaration order ----
    CListCtrl m_list;
    // The records the list shows, newest first, and the counters that
    // number and sum them: what the exports, printing and the settings
    // file read.
    RecordBook m_book;
    // The book as the list shows it; the rows change through it.
    RecordModel m_records{m_book};
    CEdit m_messageEdit;
    std::uint32_t m_recordCount;
    std::uint32_t m_sumOfCard;
    std::string m_message;
    // The values kept in the settings file besides the book's counters.
    StoredSettings m_settings;
    std::string m_cardCount;
    std::uint32_t m_printStartBoxNum;
    std::uint32_t m_printEndBoxNum;
    // The totals edits: the counters as of the last record taken in (or as
    // loaded), which a reset of the counters alone leaves showing.
    std::int32_t m_totalRecordCount;
    std::int32_t m_totalSum;
    std::string m_logHeader;
    std::string m_logPath;
    std::string m_logFolder;
    std::int32_t m_capturing;
    CFont m_titleFont;
    std::string m_lastRecordDate;
    std::string m_lastRecordTime;
    HICON m_hIcon;
    CStatic m_logo;
    CStatic m_title;
    // The running capture's watch for a machine that went away.
    MachineWatch m_machineWatch;
    // The day log lies in the Record folder beside the program: DIR_LOG is
    // blank, or its folder could not take the day log when it was opened.
    bool m_logInRecordFolder;
    UINT m_captureIntervalMs = kDefaultCaptureIntervalMs;
    // Day log lines the file has not taken yet, and whether the pane has
    // said so.
    DayLogQueue m_dayLog;
    bool m_dayLogWaitingNoted = false;
    // The stored values as the settings file holds them (as read, or as
    // last saved): the counters' own saves keep them as they are.
    StoredSettings m_fileSettings;
    bool m_counterSaveFailureNoted = false;
    // The last call of a fetch filled the whole buffer and the call after
    // it failed: the library still holds records back.
    bool m_recordsHeldBack = false;

    // ---- handlers (public so that tests can drive them directly) ----
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnConnectMachine();
    void OnDisconnect();
    void OnGetRecord();
    void OnGetRecordState();
    void OnDestroy();
    void OnClearMessage();
    void OnPrintOnePage();
    void OnExportExcel();
    void OnDelLogFile();
    void OnListClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTestAdd();
    void OnPrintSingle();
    void OnDelListRecords();
    void OnTimer(UINT_PTR nIDEvent);
    void OnStartCapture();
    void OnEndBatch();
    void OnSave();
    void OnSetLogFileLocation();

    // CSV export of the record list (Export EXCEL when the export type is
    // "csv"): a Save dialog, then one line per row, newest first.
    void ExportCsv();
    // Card count of box n for its page label: the trimmed SINGLE QUANTITY
    // of list row m_book.number() - n, blank when there is no such row.
    std::string GetBoxCardCount(std::int32_t boxNumber);

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
