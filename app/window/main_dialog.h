// CMytallydeskDlg: the program's one window. Its capture session
// (app/session) holds the records, their counters, the totals, the pane's
// text, the stored values and the day log; the window binds its controls to
// them, keeps the fields only it shows, and its handlers delegate.
#pragma once

#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/session/capture_session.h"
#include "app/window/label_printing.h"
#include "app/window/off_thread_device_calls.h"
#include "app/window/record_model.h"
#include "app/window/session_seams.h"
#include "framework/dialog.h"
#include "history/history_queries.h"
#include "history/site_link.h"
#include "history/station_history.h"

struct LabelFields;
class HistoryWindow;

class CMytallydeskDlg : public CDialog, private CaptureView, private DeviceCallWatcher {
  public:
    explicit CMytallydeskDlg(CWnd* parent = nullptr);

    // The close sequence: records still held back by the library taken in,
    // disconnect, save the settings, then destroy.
    BOOL DestroyWindow() override;
    // EXIT, the close button and the system menu's Close end the window
    // only once the operator has agreed to end a running capture or to leave
    // records not exported in this run, the records the library still holds
    // back are taken in and, when day log lines still wait, the operator has
    // agreed to leave them. (Enter and Esc never end it.)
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
    // A line for the message pane once the window is up (given before it
    // is created): what the start found that the operator should know.
    void NoteAtStart(std::string text) { m_startNotes.push_back(std::move(text)); }
    // The time between capture ticks, kDefaultCaptureIntervalMs unless set;
    // tests shorten it. Takes effect at the next START_CAPTURE.
    static constexpr UINT kDefaultCaptureIntervalMs = 800;
    void SetCaptureInterval(UINT milliseconds) { m_captureIntervalMs = milliseconds; }

    // CSV export of the record list (Export EXCEL when the export type is
    // "csv"): a Save dialog, then one line per row, newest first.
    void ExportCsv();
    // An export has written every row listed when the number of rows listed
    // so far was listedBefore (RowsListed() as the export counted its rows).
    void NoteExported(std::uint64_t listedBefore) { m_rowsExported = listedBefore; }
    std::uint64_t RowsListed() const { return m_rowsListed; }

    // The record history's database file (app/window/history_handler.cpp).
    std::string HistoryPath() const;
    // The History window, once the HISTORY button opened it.
    HistoryWindow* History() const;

    // ---- what tests and benches read of the window ----
    CaptureSession& Session() { return m_session; }
    CListCtrl& RecordList() { return m_list; }
    const CStatic& Logo() const { return m_logo; }
    std::uint32_t RecordCount() const { return m_recordCount; }
    const std::string& CardCount() const { return m_cardCount; }
    const std::string& LastRecordDate() const { return m_lastRecordDate; }
    const std::string& LastRecordTime() const { return m_lastRecordTime; }
    std::uint32_t PrintStartBoxNum() const { return m_printStartBoxNum; }
    std::uint32_t PrintEndBoxNum() const { return m_printEndBoxNum; }
    // The record stamp the labels print, as a click on a record sets it.
    void SetLastRecordStamp(std::string date, std::string time) {
        m_lastRecordDate = std::move(date);
        m_lastRecordTime = std::move(time);
    }

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // The status line follows, and the focus goes to the next step of the
    // work (next_step_focus.cpp).
    void AfterCommand(int id) override;

  private:
    // ---- the focus and the status line (next_step_focus.cpp,
    // status_line.cpp) ----
    // Enter walks the job fields: CustomerID, P_Batch, Operator, Box_Count,
    // the print range, then SAVE.
    void UseEnterOrder();
    // The control the focus goes to once command has run; 0: it stays.
    int NextStepAfter(int command) const;
    // Focuses control id, or the record list when id cannot take it now.
    void FocusStep(int id);
    // Before a device call disables buttons: a focused one among them hands
    // the focus to the record list, and gets it back when the call ends.
    void KeepFocusOffDisabledButtons(const std::vector<int>& disabling);
    void GiveFocusBackAfterCall();
    void ShowStatusLine();

    // ---- the session's view ----
    void PutRecordsOnTop(std::size_t count, const std::function<void()>& change) override;
    void ClearRecords(const std::function<void()>& change) override;
    // The newest record is selected and the list's current row, its
    // quantity and time are in the fields, Print One Page is enabled, and a
    // refresh. The keyboard focus stays where the operator is typing.
    void RecordsTaken() override;
    // Record Count shows the values of the fetch; Export EXCEL is enabled.
    void RunAside(const std::function<void()>& work) override;
    void FetchAnswered(std::size_t values) override;
    void Refresh() override;
    // The machine answers again after it was lost: the library's failure
    // box about it is closed.
    void MachineBack() override;

    // ---- a device call off the window's thread (device_call_feedback.cpp) ----
    void DeviceCallSlow() override;
    void DeviceCallProgress() override;
    void DeviceCallEnded(bool slow) override;
    // True when a device call is under way: the window's end (IDOK or
    // IDCANCEL) is then carried out once the call is over.
    bool EndWaitsForDeviceCall(int command);

    // Whether the operator agrees to end a running capture or to leave
    // listed records that no export of this run has written (asked Yes/No;
    // true without a question when neither holds).
    bool OperatorAgreesToEnd();
    // Whether the window may end now (see OnCancel).
    bool ReadyToEnd();
    // Records the history database has not taken (locked, full, read-only)
    // are in the list and the day log but would be missing from the history
    // for good: a last try, then the operator is asked.
    bool HistoryMayBeLeft();
    // LOG_FILE_LOCATION's line: the chosen log folder, or the folder the
    // day log is in when none was chosen.
    void ShowLogFolder();
    // Column widths that show each heading and a whole record time, and a
    // window wide enough to show every column.
    void FitRecordColumns();
    // The session's counters and totals to 0, the totals edits showing "0";
    // the other edits keep what the operator may have typed.
    void ZeroCountersAndTotals();
    // The values the labels print.
    LabelFields CurrentLabelFields() const;
    // Print Single and Print One Page: the page `paint` draws printed on the
    // label printer, or with `preview` shown first; `button` is disabled on
    // the way out unless a preview was cancelled.
    void PrintLabels(int button, const LabelPaint& paint, bool preview);
    // The session keeps its records in the station's history database.
    void UseRecordHistory();
    // With [Site] Database= set, the history goes on to the site database
    // (app/window/site_handler.cpp); called once the settings are read.
    void UseSiteDatabase();
    // What the History window reads: the station's history, and the whole
    // site's when one is configured.
    std::unique_ptr<HistoryQueries> HistoryQueriesToShow() const;

    // ---- handlers ----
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
    // Enter on the list: its focused row, as a click on it.
    void OnListReturn(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTestAdd();
    void OnPrintSingle();
    void OnDelListRecords();
    void OnTimer(UINT_PTR nIDEvent);
    void OnStartCapture();
    void OnEndBatch();
    void OnSave();
    void OnSetLogFileLocation();
    void OnLabelPrinter();
    // The operator's guide in the program's Help window (help_handler.cpp).
    void OnHelp();
    void OnHistory();

    // ---- fields, in declaration order ----
    // The session reads the framework's clock and device seams at each call;
    // the device calls run off the window's thread.
    SeamCaptureClock m_clock;
    SeamDeviceCalls m_seamDevice;
    OffThreadDeviceCalls m_device{m_seamDevice, *this};
    CaptureSession m_session{m_device, m_clock, *this};
    CListCtrl m_list;
    // The session's book as the list shows it; the rows change through it.
    RecordModel m_records{m_session.book()};
    CEdit m_messageEdit;
    std::uint32_t m_recordCount;
    std::uint32_t m_sumOfCard;
    std::string m_cardCount;
    std::uint32_t m_printStartBoxNum;
    std::uint32_t m_printEndBoxNum;
    CFont m_titleFont;
    std::string m_lastRecordDate;
    std::string m_lastRecordTime;
    HICON m_hIcon;
    CStatic m_logo;
    CStatic m_title;
    UINT m_captureIntervalMs = kDefaultCaptureIntervalMs;
    std::vector<std::string> m_startNotes;
    // Rows put on the list in this run, and how many of them the last export
    // covered (a cleared list counts as covered).
    std::uint64_t m_rowsListed = 0;
    std::uint64_t m_rowsExported = 0;
    // The buttons a slow device call disabled, and the end of the window
    // asked for meanwhile (0: none).
    std::vector<int> m_enabledBeforeCall;
    int m_endAfterCall = 0;
    // The button that had the focus when a device call disabled it.
    int m_focusBeforeCall = 0;
    // Connect Machine succeeded and Disconnect has not been pressed since.
    bool m_connected = false;
    // The record history the session writes (opened at its first record)
    // and the window that reads it.
    std::unique_ptr<history::HistoryStore> m_historyStore;
    std::unique_ptr<history::StationHistory> m_history;
    // Goes before the history it sends from.
    std::unique_ptr<SiteLink> m_siteLink;
    QPointer<HistoryWindow> m_historyWindow;

    DECLARE_MESSAGE_MAP()
};
