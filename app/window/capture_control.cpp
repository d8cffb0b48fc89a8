// Capture control: connecting to the machine, the capture timer whose ticks
// the session polls with, fetches on demand, the machine's counters, the batch marks in the
// day log, SAVE, the made-up test record and the click on a record.
//
// Three states: disconnected (only Connect Machine), connected (GetRecord,
// GetRecordState, Disconnect and START_CAPTURE enabled) and capturing (the
// same, the capture button reading STOP_CAPTURE and the timer running). The
// fetch loop, the day log and the record book are the session's
// (app/session/capture_session.h); these handlers drive it and show it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/time_text.h"
#include "app/window/failure_boxes.h"
#include "app/window/main_dialog.h"
#include "app/window/port_holders.h"
#include "app/window/resource.h"

namespace {

// The capture timer: any timer message is a capture tick.
constexpr UINT_PTR kCaptureTimer = 1;

const char kStartCaption[] = "START_CAPTURE";
const char kStopCaption[] = "STOP_CAPTURE";

}  // namespace

void CMytallydeskDlg::OnConnectMachine() {
    if (m_session.Connect()) {
        m_connected = true;
        MessageBox("NRV7350K Card Counter Connected, Success!", "Note", MB_OK);
        // Enabled only after the box is closed: while it is open the window
        // still shows the disconnected state.
        for (int id : {IDC_GET_RECORD_STATE, IDC_GET_RECORD, IDC_DISCONNECT, IDC_START_CAPTURE})
            GetDlgItem(id)->EnableWindow(TRUE);
        GetDlgItem(IDC_CONNECT_MACHINE)->EnableWindow(FALSE);
    } else {
        // The box keeps its one sentence; the pane keeps the reason, in the
        // words tallyprobe would use, where it can still be read after the
        // box is gone: the port's holder, a permission, no port at all.
        m_session.AddPaneNote("Not connected: " + MachinePortTrouble());
        MessageBox("NRV7350K Card Counter Not Connected, Failed!", "Note", MB_OK);
    }
}

void CMytallydeskDlg::OnDisconnect() {
    // A running capture simply stops: its batch gets no end in the day log.
    KillTimer(kCaptureTimer);
    m_session.StopCapture(false);
    SetDlgItemText(IDC_START_CAPTURE, kStartCaption);
    GetDlgItem(IDC_START_CAPTURE)->EnableWindow(FALSE);

    m_session.Disconnect();
    m_connected = false;

    GetDlgItem(IDC_CONNECT_MACHINE)->EnableWindow(TRUE);
    for (int id : {IDC_GET_RECORD_STATE, IDC_GET_RECORD, IDC_DISCONNECT})
        GetDlgItem(id)->EnableWindow(FALSE);
}

void CMytallydeskDlg::OnStartCapture() {
    if (!m_session.capturing()) {
        SetDlgItemText(IDC_START_CAPTURE, kStopCaption);
        SetTimer(kCaptureTimer, m_captureIntervalMs);
        m_session.StartCapture();
    } else {
        KillTimer(kCaptureTimer);
        SetDlgItemText(IDC_START_CAPTURE, kStartCaption);
        m_session.StopCapture(true);
    }
}

void CMytallydeskDlg::OnTimer(UINT_PTR nIDEvent) {
    // A tick that comes while the last one's call still runs is skipped:
    // the values of that call are not taken in yet.
    if (m_device.Busy()) return;
    m_session.Tick();
    CDialog::OnTimer(nIDEvent);
}

void CMytallydeskDlg::MachineBack() {
    // The library's report of the unplugged machine is out of date now; the
    // pane has noted the return.
    CloseFailureBox();
    ShowStatusLine();
}

void CMytallydeskDlg::OnGetRecord() {
    // Asked before the machine is read, also when it holds nothing.
    if (MessageBox("Extend the Record Count ?", std::string(), MB_YESNO) == IDNO) {
        // Numbering restarts; the totals edits keep the old figures until
        // the next record arrives.
        m_session.book().ResetCounters();
    }
    m_session.Fetch(false);
}

void CMytallydeskDlg::OnGetRecordState() {
    // The library writes through int pointers; the fields are unsigned
    // 32-bit of the same size and representation.
    int cardSum = static_cast<int>(m_sumOfCard);
    int recordCount = static_cast<int>(m_recordCount);
    if (!m_session.ReadMachineState(&cardSum, &recordCount)) return;
    m_sumOfCard = static_cast<std::uint32_t>(cardSum);
    m_recordCount = static_cast<std::uint32_t>(recordCount);
    UpdateData(FALSE);
}

void CMytallydeskDlg::OnEndBatch() {
    KillTimer(kCaptureTimer);
    // The capture button keeps its enabled state: disconnected it stays off.
    SetDlgItemText(IDC_START_CAPTURE, kStartCaption);

    // Written also without a batch header before it; the SUM line shows the
    // totals before they are cleared.
    m_session.StopCapture(true);

    m_session.pane().clear();
    m_messageEdit.SetWindowText("");
    m_session.ClearRecords();
    ZeroCountersAndTotals();
}

void CMytallydeskDlg::OnSave() {
    const bool saved = SaveSettings();
    // The batch header marks the save in the day log also when the settings
    // file could not be written, with the P_Batch and Operator just taken.
    m_session.WriteBatchHeader();
    // After "Cannot save Ini file!" the operator is not told the opposite.
    if (saved) MessageBox("Save parameter success !", "Card Manage", MB_OK);
}

void CMytallydeskDlg::OnTestAdd() {
    // A made-up record, without the machine.
    if (MessageBox("是否记录累加？", std::string(), MB_YESNO) == IDNO)
        m_session.book().ResetCounters();
    m_recordCount += 1;  // unsigned: wraps by definition
    m_session.TakeTestRecord();
}

void CMytallydeskDlg::OnDelListRecords() { m_session.ClearRecords(); }

void CMytallydeskDlg::OnListClick(NMHDR* pNMHDR, LRESULT* pResult) {
    // A rejected number has shown its message; the click goes on with the
    // fields taken so far.
    UpdateData(TRUE);

    const RecordBook& book = m_session.book();
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    const int row = click ? click->iItem : -1;

    if (row < 0 || static_cast<std::size_t>(row) >= book.size()) {
        // Beside the rows: nothing selected for a page. Print Single keeps
        // its state.
        GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(FALSE);
        m_cardCount.clear();
        m_lastRecordDate.clear();
        m_lastRecordTime.clear();
    } else {
        // The number as the record holds it; Box_Num shows its text.
        const std::int32_t n = book.row(static_cast<std::size_t>(row)).number;
        m_session.settings().boxNum = std::to_string(n);
        // A page holds up to six labels: the clicked record and the five
        // before it.
        m_printStartBoxNum = n < 6 ? 1u : static_cast<std::uint32_t>(n - 5);
        m_printEndBoxNum = static_cast<std::uint32_t>(n);
        GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
        GetDlgItem(IDC_PRINT_SINGLE)->EnableWindow(TRUE);
        m_cardCount = book.TrimmedCellText(row, RecordBook::kQuantity);
        const std::string stamp = book.TrimmedCellText(row, RecordBook::kTime);
        m_lastRecordDate = RecordDateText(stamp);
        m_lastRecordTime = RecordTimeText(stamp);
    }

    UpdateData(FALSE);
    if (pResult) *pResult = 0;
}
