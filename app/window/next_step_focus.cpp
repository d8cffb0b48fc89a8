// Where the keyboard focus goes once the operator has done something: to
// the next step of the work, never to a button that deletes, disconnects
// or ends anything. A button that disables itself (Connect Machine once
// connected) would otherwise hand the focus to whatever follows it in Tab
// order (Disconnect), and the next Space would press that. Enter walks the
// job fields in the order an operator fills them, past the fields that show
// the machine's state; on the record list it picks the row to print.
#include <QWidget>

#include "app/window/main_dialog.h"
#include "app/window/resource.h"

namespace {

// The job fields in the order they are filled in, then SAVE, which writes
// them to the settings and the day log.
const std::vector<int> kEnterOrder = {
    IDC_CUSTOMER_ID,         IDC_PRODUCT_BATCH,     IDC_OPERATOR, IDC_BOX_COUNT,
    IDC_PRINT_START_BOX_NUM, IDC_PRINT_END_BOX_NUM, IDC_SAVE};

// The fields an operator fills in before a batch.
constexpr int kJobFields[] = {IDC_CUSTOMER_ID, IDC_PRODUCT_BATCH, IDC_OPERATOR, IDC_BOX_COUNT};

}  // namespace

void CMytallydeskDlg::UseEnterOrder() { SetEnterOrder(kEnterOrder); }

int CMytallydeskDlg::NextStepAfter(int command) const {
    switch (command) {
        case IDC_CONNECT_MACHINE:
            // Connected: the capture is next; refused: try again.
            return m_connected ? IDC_START_CAPTURE : IDC_CONNECT_MACHINE;
        case IDC_DISCONNECT:
            return IDC_CONNECT_MACHINE;
        case IDC_START_CAPTURE:
            // A capture started: a job field still blank, else the list the
            // counts arrive in. Stopped: the list, to print or export.
            if (m_session.capturing()) {
                for (int id : kJobFields)
                    if (GetDlgItemText(id).empty()) return id;
            }
            return IDC_RECORD_LIST;
        case IDC_END_BATCH:
        case IDC_DEL_LIST_RECORDS:
            // A new batch begins with its job fields.
            return IDC_CUSTOMER_ID;
        case IDC_SAVE:
            // The job saved: the capture, or the connect before it.
            if (!m_session.capturing() && GetDlgItem(IDC_START_CAPTURE)->IsWindowEnabled())
                return IDC_START_CAPTURE;
            if (GetDlgItem(IDC_CONNECT_MACHINE)->IsWindowEnabled()) return IDC_CONNECT_MACHINE;
            return IDC_RECORD_LIST;
        case IDC_GET_RECORD:
        case IDC_GET_RECORD_STATE:
        case IDC_CLEAR_MESSAGE:
        case IDC_PRINT_SINGLE:
        case IDC_PRINT_ONE_PAGE:
        case IDC_EXPORT_EXCEL:
        case IDC_DEL_LOG_FILE:
        case IDC_SET_LOG_FILE_LOCATION:
        case IDC_TEST_ADD:
            return IDC_RECORD_LIST;
        default:
            // Windows of their own (Help, HISTORY, Label Printer) give the
            // focus back to their button; SPECIAL_COUNT keeps it.
            return 0;
    }
}

void CMytallydeskDlg::FocusStep(int id) {
    CWnd* item = GetDlgItem(id);
    QWidget* w = item ? item->Widget() : nullptr;
    // A step that cannot be taken now leaves the operator on the list,
    // which nothing harmful follows.
    if (!w || w->isHidden() || !w->isEnabled()) w = m_list.Widget();
    if (w) w->setFocus(Qt::OtherFocusReason);
}

void CMytallydeskDlg::AfterCommand(int id) {
    ShowStatusLine();
    const int next = NextStepAfter(id);
    if (next != 0) FocusStep(next);
}

void CMytallydeskDlg::OnListReturn(NMHDR* pNMHDR, LRESULT* pResult) {
    // Enter on the list is a click on the row the arrow keys went to.
    NMITEMACTIVATE click;
    click.hdr = *pNMHDR;
    click.iItem = m_list.GetNextItem(-1, LVNI_FOCUSED);
    click.iSubItem = 0;
    OnListClick(&click.hdr, pResult);
    // That row is ready to print: Space prints its label.
    if (click.iItem >= 0 && GetDlgItem(IDC_PRINT_SINGLE)->IsWindowEnabled())
        FocusStep(IDC_PRINT_SINGLE);
}

void CMytallydeskDlg::KeepFocusOffDisabledButtons(const std::vector<int>& disabling) {
    QWidget* focus = Widget() ? Widget()->focusWidget() : nullptr;
    for (int id : disabling) {
        CWnd* item = GetDlgItem(id);
        if (item && item->Widget() == focus && focus->isEnabled()) {
            m_focusBeforeCall = id;
            FocusStep(IDC_RECORD_LIST);
            return;
        }
    }
}

void CMytallydeskDlg::GiveFocusBackAfterCall() {
    const int id = m_focusBeforeCall;
    m_focusBeforeCall = 0;
    if (id == 0 || !Widget() || Widget()->focusWidget() != m_list.Widget()) return;
    CWnd* item = GetDlgItem(id);
    if (item && item->IsWindowEnabled()) item->SetFocus();
}
