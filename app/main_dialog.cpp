#include "app/main_dialog.h"

#include "app/about_dialog.h"
#include "app/day_log.h"
#include "app/device_calls.h"
#include "app/program_paths.h"
#include "app/program_resources.h"
#include "app/resource.h"
#include "app/settings/settings_file.h"
#include "app/time_text.h"
#include "framework/app.h"
#include "framework/seams.h"

namespace {

SettingsLocation ProgramSettingsLocation() {
    return SettingsLocation{
        ProgramFolderFor(ProgramFile::Settings, GetProgramFolder(), GetProgramBaseName() + ".ini"),
        GetProgramBaseName()};
}

std::string Today() { return DateOfTimeString(CurrentTimeString(LocalNow())); }

}  // namespace

CMytallydeskDlg::CMytallydeskDlg(CWnd* parent)
    : CDialog(MainDialogTemplate(), parent),
      m_recordCount(0),
      m_sumOfCard(0),
      m_printStartBoxNum(1),
      m_printEndBoxNum(1),
      m_totalRecordCount(0),
      m_totalSum(0),
      m_capturing(0),
      m_logInRecordFolder(false) {
    RegisterProgramResources();
    m_hIcon = AfxLoadIcon(IDR_MAINFRAME);
}

void CMytallydeskDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RECORD_LIST, m_list);
    DDX_Control(pDX, IDC_MESSAGE, m_messageEdit);
    DDX_Text(pDX, IDC_RECORD_COUNT, m_recordCount);
    DDX_Text(pDX, IDC_SUM_OF_CARD, m_sumOfCard);
    DDX_Text(pDX, IDC_MESSAGE, m_message);
    DDX_Text(pDX, IDC_CUSTOMER_ID, m_settings.customerId);
    DDX_Text(pDX, IDC_CARD_COUNT, m_cardCount);
    DDX_Text(pDX, IDC_BOX_NUM, m_settings.boxNum);
    DDX_Text(pDX, IDC_BOX_COUNT, m_settings.boxCount);
    DDX_Text(pDX, IDC_OPERATOR, m_settings.operatorText);
    DDX_Text(pDX, IDC_PRODUCT_BATCH, m_settings.productBatch);
    DDX_Text(pDX, IDC_PRINT_START_BOX_NUM, m_printStartBoxNum);
    DDX_Text(pDX, IDC_PRINT_END_BOX_NUM, m_printEndBoxNum);
    DDX_Text(pDX, IDC_TOTAL_RECORD_COUNT, m_totalRecordCount);
    DDX_Text(pDX, IDC_TOTAL_SUM, m_totalSum);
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
    ON_BN_CLICKED(IDC_TEST_ADD, &CMytallydeskDlg::OnTestAdd)
    ON_BN_CLICKED(IDC_PRINT_SINGLE, &CMytallydeskDlg::OnPrintSingle)
    ON_BN_CLICKED(IDC_DEL_LIST_RECORDS, &CMytallydeskDlg::OnDelListRecords)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_START_CAPTURE, &CMytallydeskDlg::OnStartCapture)
    ON_BN_CLICKED(IDC_END_BATCH, &CMytallydeskDlg::OnEndBatch)
    ON_BN_CLICKED(IDC_SAVE, &CMytallydeskDlg::OnSave)
    ON_BN_CLICKED(IDC_SET_LOG_FILE_LOCATION, &CMytallydeskDlg::OnSetLogFileLocation)
END_MESSAGE_MAP()
// clang-format on

BOOL CMytallydeskDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The window has no title bar, so the about box hangs off the system
    // menu (Alt+Space).
    const std::string about = AfxLoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        CMenu* sysMenu = GetSystemMenu(FALSE);
        sysMenu->AppendMenu(MF_SEPARATOR);
        sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Without a settings file every value keeps its default.
    LoadSettings();
    OpenDayLog();
    if (ProgramFolderOpenToOthers(GetProgramFolder())) {
        AddPaneNote(("Program folder " + GetProgramFolder() +
                     " may be written by others; settings, day logs and exports are kept in "
                     "the user's own folders")
                        .c_str());
    }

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

    for (int id : {IDC_PRINT_ONE_PAGE, IDC_PRINT_SINGLE, IDC_EXPORT_EXCEL, IDC_GET_RECORD_STATE,
                   IDC_GET_RECORD, IDC_DISCONNECT})
        GetDlgItem(id)->EnableWindow(FALSE);

    m_capturing = 0;
    return TRUE;
}

BOOL CMytallydeskDlg::DestroyWindow() {
    if (Widget() != nullptr) {
        TakeInHeldBackRecords();
        // A last try for day log lines that wait; the operator has been
        // asked about them already when the window was ended by a command.
        m_dayLog.Flush(m_logPath);
    }
    Device().DisConnectDov_Oz_Er();
    SaveSettings();
    return CDialog::DestroyWindow();
}

void CMytallydeskDlg::OnOK() {
    // The fields are checked first: a rejected number keeps the window open
    // before anything is asked.
    if (!UpdateData(TRUE)) return;
    if (ReadyToEnd()) EndDialog(IDOK);
}

void CMytallydeskDlg::OnCancel() {
    if (ReadyToEnd()) CDialog::OnCancel();
}

bool CMytallydeskDlg::ReadyToEnd() {
    TakeInHeldBackRecords();
    if (!m_dayLog.Waiting()) return true;
    m_dayLog.Flush(m_logPath);
    NoteDayLogState();
    if (!m_dayLog.Waiting()) return true;
    const std::string folder = m_logPath.substr(0, m_logPath.rfind('/') + 1);
    const std::string question = std::to_string(m_dayLog.WaitingLines()) +
                                 " lines of the day log could not be written to the folder " +
                                 folder + " (" + m_dayLog.Reason() +
                                 ") and are lost when the program ends. End anyway?";
    return MessageBox(question, std::string(), MB_YESNO) == IDYES;
}

// ---- settings store ----

void CMytallydeskDlg::LoadSettings() {
    // The fields and the book's counters hold the defaults; a key the file
    // lacks leaves its value.
    RecordCounters counters = m_book.counters();
    const bool read = ReadSettingsFile(ProgramSettingsLocation(), m_settings, counters);

    if (read) {
        m_totalRecordCount = counters.number;
        m_totalSum = counters.sum;
    }
    m_fileSettings = m_settings;
    // Also without a settings file the box and the folder line show what the
    // fields hold, so a first save keeps SPECIAL_COUNT on.
    CheckDlgButton(IDC_SPECIAL_COUNT, m_settings.specialCount > 0 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDC_LOG_DIR, m_settings.logDir);

    UpdateData(FALSE);

    // Counters belong to the day they were saved on; the totals edits keep
    // showing the stored numbers until the next record arrives.
    ApplyDayCheck(Today(), counters, m_settings.logDate);
    m_book.SetCounters(counters);
}

bool CMytallydeskDlg::SaveSettings() {
    // A rejected number has shown its message; the save goes on with the
    // fields taken so far.
    UpdateData(TRUE);

    // The file's SpecialCount is the check box and its BoxNo the Record
    // Count; once saved, both become the fields. Count and Sum are the
    // book's counters, not the totals edits.
    StoredSettings s = m_settings;
    s.specialCount = IsDlgButtonChecked(IDC_SPECIAL_COUNT) == BST_CHECKED ? 1 : 0;
    s.boxNum = std::to_string(m_recordCount);
    if (!WriteSettingsFile(ProgramSettingsLocation(), s, m_book.counters())) {
        AfxMessageBox("Cannot save Ini file!", MB_OK);
        return false;
    }
    m_settings = s;
    m_fileSettings = s;
    return true;
}

void CMytallydeskDlg::SaveCounters() {
    // The counters belong to the day of the day log (the day check of the
    // next start compares it), the other values stay as the file has them.
    StoredSettings s = m_fileSettings;
    s.logDate = m_settings.logDate;
    std::string why;
    if (WriteSettingsFile(ProgramSettingsLocation(), s, m_book.counters(), &why)) {
        m_fileSettings = s;
        m_counterSaveFailureNoted = false;
        return;
    }
    if (m_counterSaveFailureNoted) return;
    m_counterSaveFailureNoted = true;
    AddPaneNote(("Counters cannot be saved (" + why + ")").c_str());
}

// ---- day log ----

void CMytallydeskDlg::OpenDayLog() {
    m_logHeader = kDayLogHeader;
    m_settings.logDate = Today();
    m_logInRecordFolder = m_settings.logDir.empty();
    const std::string recordsBase = ProgramFolderFor(ProgramFile::Records, GetProgramFolder());
    const DayLogPlace place =
        PrepareDayLogPlace(m_settings.logDir, recordsBase, m_settings.logDate);
    if (!place.recordFolder.empty()) m_logFolder = place.recordFolder;
    m_logPath = place.path;
    if (WriteDayLogHeader(m_logPath)) return;
    AfxMessageBox("Create Log File Failed!", MB_OK);

    // The chosen log folder may be on a drive that is not plugged in, or
    // removed: the day log goes to the Record folder beside the program for
    // this run. DIR_LOG stays as it is (the folder may come back, and the
    // next start tries it again) until the operator picks another folder.
    if (!m_settings.logDir.empty()) {
        const DayLogPlace record = PrepareDayLogPlace("", recordsBase, m_settings.logDate);
        if (WriteDayLogHeader(record.path)) {
            m_logFolder = record.recordFolder;
            m_logPath = record.path;
            m_logInRecordFolder = true;
            m_message += "Log folder " + m_settings.logDir +
                         " cannot be used; the day log of this run is in " + m_logFolder + "\r\n";
            m_messageEdit.SetWindowText(m_message);
            return;
        }
    }
    OnCancel();
}

void CMytallydeskDlg::WriteLogLine(std::string text) {
    WriteDayLog(DayLogValueLine(LocalNow(), text));
}

void CMytallydeskDlg::WriteBatchHeader() {
    WriteDayLog(DayLogBatchHeader(LocalNow(), m_settings.productBatch, m_settings.operatorText));
}

void CMytallydeskDlg::WriteBatchEnd() { WriteDayLog(DayLogBatchEnd(m_totalSum)); }

void CMytallydeskDlg::WriteDayLog(const std::string& lines) {
    m_dayLog.Append(m_logPath, lines);
    NoteDayLogState();
}

void CMytallydeskDlg::NoteDayLogState() {
    if (m_dayLog.Waiting() == m_dayLogWaitingNoted) return;
    m_dayLogWaitingNoted = m_dayLog.Waiting();
    if (m_dayLogWaitingNoted) {
        AddPaneNote(("Day log cannot be written (" + m_dayLog.Reason() +
                     "): " + std::to_string(m_dayLog.WaitingLines()) + " lines waiting")
                        .c_str());
    } else {
        AddPaneNote("Day log written again");
    }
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
    Device().DisConnectDov_Oz_Er();
}

void CMytallydeskDlg::OnClearMessage() {
    m_message.clear();
    m_messageEdit.SetWindowText("");
}

// ---- handlers that the capture, housekeeping, printing and export work
// fills in ----
