#include "app/window/main_dialog.h"

#include <algorithm>

#include "app/program_paths.h"
#include "app/time_text.h"
#include "app/window/about_dialog.h"
#include "app/window/program_resources.h"
#include "app/window/program_settings.h"
#include "app/window/resource.h"
#include "framework/app.h"
#include "framework/seams.h"

CMytallydeskDlg::CMytallydeskDlg(CWnd* parent)
    : CDialog(MainDialogTemplate(), parent),
      m_recordCount(0),
      m_sumOfCard(0),
      m_printStartBoxNum(1),
      m_printEndBoxNum(1) {
    RegisterProgramResources();
    m_hIcon = AfxLoadIcon(IDR_MAINFRAME);
}

void CMytallydeskDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RECORD_LIST, m_list);
    DDX_Control(pDX, IDC_MESSAGE, m_messageEdit);
    DDX_Text(pDX, IDC_RECORD_COUNT, m_recordCount);
    DDX_Text(pDX, IDC_SUM_OF_CARD, m_sumOfCard);
    // The pane, the stored values and the totals are the session's.
    StoredSettings& settings = m_session.settings();
    DDX_Text(pDX, IDC_MESSAGE, m_session.pane());
    DDX_Text(pDX, IDC_CUSTOMER_ID, settings.customerId);
    DDX_Text(pDX, IDC_CARD_COUNT, m_cardCount);
    DDX_Text(pDX, IDC_BOX_NUM, settings.boxNum);
    DDX_Text(pDX, IDC_BOX_COUNT, settings.boxCount);
    DDX_Text(pDX, IDC_OPERATOR, settings.operatorText);
    DDX_Text(pDX, IDC_PRODUCT_BATCH, settings.productBatch);
    DDX_Text(pDX, IDC_PRINT_START_BOX_NUM, m_printStartBoxNum);
    DDX_Text(pDX, IDC_PRINT_END_BOX_NUM, m_printEndBoxNum);
    DDX_Text(pDX, IDC_TOTAL_RECORD_COUNT, m_session.totals().recordCount);
    DDX_Text(pDX, IDC_TOTAL_SUM, m_session.totals().sum);
    DDX_Control(pDX, IDC_LOGO, m_logo);
    DDX_Control(pDX, IDC_TITLE, m_title);
}

// clang-format off
BEGIN_MESSAGE_MAP(CMytallydeskDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_CONNECT_MACHINE, &CMytallydeskDlg::OnConnectMachine)
    ON_BN_CLICKED(IDC_DISCONNECT, &CMytallydeskDlg::OnDisconnect)
    ON_BN_CLICKED(IDC_GET_RECORD, &CMytallydeskDlg::OnGetRecord)
    ON_BN_CLICKED(IDC_GET_RECORD_STATE, &CMytallydeskDlg::OnGetRecordState)
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_CLEAR_MESSAGE, &CMytallydeskDlg::OnClearMessage)
    ON_BN_CLICKED(IDC_PRINT_ONE_PAGE, &CMytallydeskDlg::OnPrintOnePage)
    ON_BN_CLICKED(IDC_EXPORT_EXCEL, &CMytallydeskDlg::OnExportExcel)
    ON_BN_CLICKED(IDC_DEL_LOG_FILE, &CMytallydeskDlg::OnDelLogFile)
    ON_NOTIFY(NM_CLICK, IDC_RECORD_LIST, &CMytallydeskDlg::OnListClick)
    ON_NOTIFY(NM_RETURN, IDC_RECORD_LIST, &CMytallydeskDlg::OnListReturn)
    ON_BN_CLICKED(IDC_TEST_ADD, &CMytallydeskDlg::OnTestAdd)
    ON_BN_CLICKED(IDC_PRINT_SINGLE, &CMytallydeskDlg::OnPrintSingle)
    ON_BN_CLICKED(IDC_DEL_LIST_RECORDS, &CMytallydeskDlg::OnDelListRecords)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_START_CAPTURE, &CMytallydeskDlg::OnStartCapture)
    ON_BN_CLICKED(IDC_END_BATCH, &CMytallydeskDlg::OnEndBatch)
    ON_BN_CLICKED(IDC_SAVE, &CMytallydeskDlg::OnSave)
    ON_BN_CLICKED(IDC_SET_LOG_FILE_LOCATION, &CMytallydeskDlg::OnSetLogFileLocation)
    ON_BN_CLICKED(IDC_LABEL_PRINTER, &CMytallydeskDlg::OnLabelPrinter)
    ON_BN_CLICKED(IDC_HELP, &CMytallydeskDlg::OnHelp)
    ON_BN_CLICKED(IDC_HISTORY, &CMytallydeskDlg::OnHistory)
END_MESSAGE_MAP()
// clang-format on

BOOL CMytallydeskDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The about box hangs off the system menu (Alt+Space), where the
    // window had it before it had a title bar.
    const std::string about = AfxLoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        CMenu* sysMenu = GetSystemMenu(FALSE);
        sysMenu->AppendMenu(MF_SEPARATOR);
        sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_session.SetPlaces(ProgramSettingsLocation(),
                        ProgramFolderFor(ProgramFile::Records, GetProgramFolder()));
    // Only named here: the database opens with the first record taken in.
    UseRecordHistory();
    // Without a settings file every value keeps its default.
    LoadSettings();
    UseSiteDatabase();
    OpenDayLog();
    if (ProgramFolderOpenToOthers(GetProgramFolder())) {
        m_session.AddPaneNote("Program folder " + GetProgramFolder() +
                              " may be written by others; settings, day logs and exports are "
                              "kept in the user's own folders");
    }
    for (const std::string& note : m_startNotes) m_session.AddPaneNote(note);

    // The logo, stretched to 140 x 27 pixels; a missing or unreadable file
    // leaves the picture blank without a word.
    const HBITMAP logo = AfxLoadBitmapFile(
        ProgramFolderFor(ProgramFile::Pictures, GetProgramFolder()) + "NRV_LOGO.bmp", 140, 27);
    if (!logo.isNull()) m_logo.SetBitmap(logo);

    m_titleFont.CreateFont(24, 0, 0, 0, FW_BOLD, TRUE, FALSE, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS,
                           CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH, "Calibri");
    m_title.SetFont(&m_titleFont, TRUE);

    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, "NUMBER", LVCFMT_CENTER, 90);
    m_list.InsertColumn(1, "SINGLE QUANTITY", LVCFMT_LEFT, 140);
    m_list.InsertColumn(2, "SUM OF COUNT", LVCFMT_LEFT, 130);
    m_list.InsertColumn(3, "OPERATOR", LVCFMT_LEFT, 100);
    m_list.InsertColumn(4, "RECORD TIME", LVCFMT_LEFT, 180);
    m_list.SetModel(&m_records);
    FitRecordColumns();

    for (int id : {IDC_PRINT_ONE_PAGE, IDC_PRINT_SINGLE, IDC_EXPORT_EXCEL, IDC_GET_RECORD_STATE,
                   IDC_GET_RECORD, IDC_DISCONNECT})
        GetDlgItem(id)->EnableWindow(FALSE);

    // A window ended by the day log's failure is never shown.
    if (HasEnded()) return TRUE;
    UseEnterOrder();
    ShowStatusLine();
    // The operator starts with the job: the focus is set here, so the
    // framework leaves it.
    GetDlgItem(IDC_CUSTOMER_ID)->SetFocus();
    return FALSE;
}

BOOL CMytallydeskDlg::DestroyWindow() {
    if (Widget() != nullptr) {
        m_session.TakeInHeldBackRecords();
        // A last try for day log lines that wait; the operator has been
        // asked about them already when the window was ended by a command.
        m_session.FlushDayLog();
        // And for records the history could not store yet.
        if (m_historyStore) m_historyStore->Retry();
    }
    m_session.Disconnect();
    SaveSettings();
    return CDialog::DestroyWindow();
}

void CMytallydeskDlg::OnOK() {
    if (EndWaitsForDeviceCall(IDOK)) return;
    // The fields are checked first: a rejected number keeps the window open
    // before anything is asked.
    if (!UpdateData(TRUE)) return;
    if (OperatorAgreesToEnd() && ReadyToEnd()) EndDialog(IDOK);
}

void CMytallydeskDlg::OnCancel() {
    if (EndWaitsForDeviceCall(IDCANCEL)) return;
    if (OperatorAgreesToEnd() && ReadyToEnd()) CDialog::OnCancel();
}

bool CMytallydeskDlg::OperatorAgreesToEnd() {
    const std::size_t listed = m_session.book().size();
    const std::uint64_t unexported = std::min<std::uint64_t>(listed, m_rowsListed - m_rowsExported);
    const bool capturing = m_session.capturing();
    if (!capturing && unexported == 0) return true;
    std::string question;
    if (capturing) question = "A capture is running";
    if (unexported > 0) {
        question += std::string(capturing ? " and " : "") + std::to_string(unexported) +
                    (unexported == 1 ? " record in the list has" : " records in the list have") +
                    " not been exported";
    }
    question += ". End the program anyway?";
    // Esc and the box's close answer nothing: the window stays.
    return MessageBox(question, std::string(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool CMytallydeskDlg::ReadyToEnd() {
    m_session.TakeInHeldBackRecords();
    const DayLogQueue& dayLog = m_session.dayLog();
    if (dayLog.Waiting()) {
        m_session.FlushDayLog();
        m_session.NoteDayLogState();
    }
    if (dayLog.Waiting()) {
        const std::string question = std::to_string(dayLog.WaitingLines()) +
                                     " lines of the day log could not be written to the folder " +
                                     m_session.DayLogFolder() + " (" + dayLog.Reason() +
                                     ") and are lost when the program ends. End anyway?";
        if (MessageBox(question, std::string(), MB_YESNO) != IDYES) return false;
    }
    return HistoryMayBeLeft();
}

bool CMytallydeskDlg::HistoryMayBeLeft() {
    if (!m_historyStore || m_historyStore->Waiting() == 0) return true;
    const std::string note = m_historyStore->Retry();
    if (!note.empty()) m_session.AddPaneNote(note);
    // What waits in the journal beside the history is taken in at the next
    // start; only what the journal could not take either would be lost.
    const std::size_t waiting = m_historyStore->Unjournaled();
    if (waiting == 0) return true;
    const std::string question =
        std::to_string(waiting) + " records or batch events could not be stored in the record " +
        "history " + m_historyStore->path() +
        " and are missing from it when the program ends (the list and the day log have them). " +
        "End anyway?";
    return MessageBox(question, std::string(), MB_YESNO) == IDYES;
}

// ---- settings store ----

void CMytallydeskDlg::LoadSettings() {
    m_session.LoadSettings();
    // Also without a settings file the box and the folder line show what the
    // fields hold, so a first save keeps SPECIAL_COUNT on.
    const StoredSettings& settings = m_session.settings();
    CheckDlgButton(IDC_SPECIAL_COUNT, settings.specialCount > 0 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDC_LOG_DIR, settings.logDir);
    UpdateData(FALSE);
}

bool CMytallydeskDlg::SaveSettings() {
    // A rejected number has shown its message; the save goes on with the
    // fields taken so far.
    UpdateData(TRUE);

    // The file's SpecialCount is the check box and its BoxNo the Record
    // Count; once saved, both become the fields. Count and Sum are the
    // book's counters, not the totals edits.
    StoredSettings s = m_session.settings();
    s.specialCount = IsDlgButtonChecked(IDC_SPECIAL_COUNT) == BST_CHECKED ? 1 : 0;
    s.boxNum = std::to_string(m_recordCount);
    if (!m_session.SaveSettings(s)) {
        AfxMessageBox("Cannot save Ini file!", MB_OK);
        return false;
    }
    return true;
}

// ---- day log ----

void CMytallydeskDlg::OpenDayLog() {
    if (m_session.OpenDayLog()) {
        ShowLogFolder();
        return;
    }
    AfxMessageBox("Create Log File Failed!", MB_OK);
    if (m_session.OpenDayLogInRecordFolder()) {
        m_messageEdit.SetWindowText(m_session.pane());
        ShowLogFolder();
        return;
    }
    // Forced: nothing to agree to, but held-back records and waiting day
    // log lines are seen to as on any end.
    if (ReadyToEnd()) CDialog::OnCancel();
}

void CMytallydeskDlg::ShowLogFolder() {
    const std::string& chosen = m_session.settings().logDir;
    SetDlgItemText(IDC_LOG_DIR, chosen.empty() ? m_session.DayLogFolder() : chosen);
}

// ---- the session's view ----

void CMytallydeskDlg::PutRecordsOnTop(std::size_t count, const std::function<void()>& change) {
    m_records.PutOnTop(count, change);
    m_rowsListed += count;
}

void CMytallydeskDlg::ClearRecords(const std::function<void()>& change) {
    m_records.ClearRows(change);
    m_rowsExported = m_rowsListed;
}

void CMytallydeskDlg::RecordsTaken() {
    const Record& newest = m_session.book().row(0);
    m_cardCount = newest.quantity;
    m_lastRecordDate = RecordDateText(newest.time);
    m_lastRecordTime = RecordTimeText(newest.time);

    // The list's current row, not the keyboard focus: the operator may be
    // typing in a field while the machine counts.
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
    UpdateData(FALSE);
    ShowStatusLine();
}

void CMytallydeskDlg::FetchAnswered(std::size_t values) {
    m_recordCount = static_cast<std::uint32_t>(values);
    GetDlgItem(IDC_EXPORT_EXCEL)->EnableWindow(TRUE);
}

void CMytallydeskDlg::Refresh() {
    UpdateData(FALSE);
    ShowStatusLine();
}

void CMytallydeskDlg::FitRecordColumns() {
    // A heading or a record time wider than its column would be cut; the
    // sample is the widest time a record carries.
    constexpr int kPadding = 16;
    for (int col = 0; col < m_list.GetColumnCount(); ++col) {
        int needed = m_list.GetStringWidth(m_list.GetColumnHeading(col)) + kPadding;
        if (col == RecordBook::kTime)
            needed = std::max(needed, m_list.GetStringWidth("2014-08-10 09:05:12") + kPadding);
        if (needed > m_list.GetColumnWidth(col)) m_list.SetColumnWidth(col, needed);
    }
    // The list takes the window's extra width, so the window grows by what
    // the list lacks (within the screen; beyond it the list scrolls).
    const int missing = m_list.GetMissingWidth();
    if (missing > 0) GrowWindow(missing, 0);
}

void CMytallydeskDlg::ZeroCountersAndTotals() {
    m_session.ZeroCountersAndTotals();
    // Only the two totals edits; the other edits keep what the operator may
    // have typed.
    SetDlgItemText(IDC_TOTAL_SUM, "0");
    SetDlgItemText(IDC_TOTAL_RECORD_COUNT, "0");
}

// ---- window handlers ----

void CMytallydeskDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CMytallydeskDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        dc.FillBackground();
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        QRect rect;
        GetClientRect(&rect);
        const int x = (rect.width() - cxIcon + 1) / 2;
        const int y = (rect.height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CMytallydeskDlg::OnQueryDragIcon() { return m_hIcon; }

void CMytallydeskDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_session.Disconnect();
}

void CMytallydeskDlg::OnClearMessage() {
    m_session.pane().clear();
    m_messageEdit.SetWindowText("");
}

// ---- handlers that the capture, housekeeping, printing and export work
// fills in ----
