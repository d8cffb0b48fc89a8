// The record list and its counters: adding one count record, taking in the
// values of one fetch, and clearing the rows.
#include <utility>

#include "app/main_dialog.h"
#include "app/resource.h"
#include "app/time_text.h"
#include "framework/seams.h"

void CMytallydeskDlg::PutRecord(Record record) {
    m_book.Put(std::move(record));
    m_list.InsertItem(0, m_book.CellText(0, 0));
    for (int col = 1; col < RecordBook::kColumnCount; ++col)
        m_list.SetItemText(0, col, m_book.CellText(0, col));
}

void CMytallydeskDlg::ClearRecords() {
    m_list.DeleteAllItems();
    m_book.ClearRows();
}

void CMytallydeskDlg::AddRecordRow(const std::string& quantity) {
    const std::string stamp = CurrentTimeString(LocalNow());
    PutRecord(Record{m_settings.recordNumber, quantity, m_settings.runningSum,
                     m_settings.operatorText, stamp});
    m_cardCount = quantity;

    m_lastRecordDate = RecordDateText(stamp);
    m_lastRecordTime = RecordTimeText(stamp);

    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetFocus();

    WriteLogLine(quantity);

    GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
    UpdateData(FALSE);
}

void CMytallydeskDlg::TakeInValues(const int* values, std::size_t n, bool fromCaptureTimer) {
    // The rule follows the SPECIAL_COUNT box as it was last saved, not its
    // live state: the box only reaches m_settings.specialCount through a save.
    for (const int value : ValuesToRecord(values, n, m_settings.specialCount != 0)) {
        m_settings.recordNumber = WrapAdd(m_settings.recordNumber, 1);
        const std::string quantity = std::to_string(value);
        if (fromCaptureTimer) WriteLogLine(quantity);
        m_settings.runningSum = WrapAdd(m_settings.runningSum, value);
        m_settings.boxNum = std::to_string(m_settings.recordNumber);
        m_totalSum = m_settings.runningSum;
        m_totalRecordCount = m_settings.recordNumber;
        AddRecordRow(quantity);
    }
}

void CMytallydeskDlg::OnDelListRecords() { ClearRecords(); }
