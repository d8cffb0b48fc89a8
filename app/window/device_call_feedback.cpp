// What the window shows while a device call runs off its thread
// (off_thread_device_calls.h): once a call is slow, the buttons that would
// start another device call, or change the capture or the rows under the
// call, are disabled and the status line beside the list says how far a
// fetch has come; when the call ends both are undone. The status line is
// part of the window, so no other window takes the focus from the field the
// operator is typing in. An end of the window asked for meanwhile (EXIT,
// the close button) waits for the call: it is carried out once the call's
// values have been taken in, day-logged and saved.
#include <QTimer>
#include <iterator>
#include <string>

#include "app/window/device_calls.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"

namespace {

// The buttons a slow device call disables.
constexpr int kDisabledDuringCall[] = {IDC_CONNECT_MACHINE,  IDC_DISCONNECT,      IDC_GET_RECORD,
                                       IDC_GET_RECORD_STATE, IDC_START_CAPTURE,   IDC_END_BATCH,
                                       IDC_TEST_ADD,         IDC_DEL_LIST_RECORDS};

// 65535 as "65 535": a count an operator reads at a glance.
std::string Grouped(unsigned n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

}  // namespace

void CMytallydeskDlg::DeviceCallSlow() {
    m_enabledBeforeCall.clear();
    // A focused button that is disabled hands the focus to the next one in
    // Tab order, which may delete the list; the list takes it instead.
    KeepFocusOffDisabledButtons({std::begin(kDisabledDuringCall), std::end(kDisabledDuringCall)});
    for (const int id : kDisabledDuringCall) {
        CWnd* button = GetDlgItem(id);
        if (button == nullptr || !button->IsWindowEnabled()) continue;
        m_enabledBeforeCall.push_back(id);
        button->EnableWindow(FALSE);
    }
    DeviceCallProgress();
}

void CMytallydeskDlg::DeviceCallProgress() {
    unsigned received = 0;
    unsigned announced = 0;
    // Before the state reply, and for calls other than a fetch, there is no
    // count to tell. Records counted during the fetch come on top of the
    // announced ones.
    const std::string status =
        FetchProgress(&received, &announced)
            ? "Receiving records: " + Grouped(received) + " of " + Grouped(announced)
            : "Waiting for the machine...";
    if (GetDlgItemText(IDC_DEVICE_CALL_STATUS) != status)
        SetDlgItemText(IDC_DEVICE_CALL_STATUS, status);
}

void CMytallydeskDlg::DeviceCallEnded(bool slow) {
    if (slow) {
        SetDlgItemText(IDC_DEVICE_CALL_STATUS, "");
        for (const int id : m_enabledBeforeCall)
            if (CWnd* button = GetDlgItem(id)) button->EnableWindow(TRUE);
        m_enabledBeforeCall.clear();
        GiveFocusBackAfterCall();
    }
    // The end is carried out from the window's own loop, once the handler
    // that made this call has taken its values in (a fetch may make more
    // calls; each ends here and the end waits on for the last).
    if (m_endAfterCall == 0 || Widget() == nullptr) return;
    QTimer::singleShot(0, Widget(), [this] {
        if (m_device.Busy()) return;  // a later call's end brings it back here
        const int command = m_endAfterCall;
        m_endAfterCall = 0;
        if (command == IDOK) OnOK();
        if (command == IDCANCEL) OnCancel();
    });
}

// The session's work aside (a fetch's records made ready, day-logged and
// the counters saved) runs as a device call does: the loop keeps going, an
// end asked for meanwhile waits for it, and a capture tick is skipped.
void CMytallydeskDlg::RunAside(const std::function<void()>& work) { m_device.RunAside(work); }

bool CMytallydeskDlg::EndWaitsForDeviceCall(int command) {
    if (!m_device.Busy()) return false;
    m_endAfterCall = command;
    return true;
}
