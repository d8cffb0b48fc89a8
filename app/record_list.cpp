// The record list and its counters: taking in the values of one fetch or
// the made-up test record through the record book, showing the newest
// record, and clearing the rows or the counters.
#include <utility>
#include <vector>

#include "app/day_log.h"
#include "app/main_dialog.h"
#include "app/resource.h"
#include "app/time_text.h"
#include "framework/seams.h"

void CMytallydeskDlg::PutRecord(Record record) {
    m_records.PutOnTop(1, [&] { m_book.Put(std::move(record)); });
}

void CMytallydeskDlg::ClearRecords() { m_records.ClearRows(); }

void CMytallydeskDlg::ShowTakenRecords() {
    // After every record taken in, the totals show the counters and
    // Box_Num the newest number.
    m_settings.boxNum = std::to_string(m_book.number());
    m_totalSum = m_book.sum();
    m_totalRecordCount = m_book.number();

    const Record& newest = m_book.row(0);
    m_cardCount = newest.quantity;
    m_lastRecordDate = RecordDateText(newest.time);
    m_lastRecordTime = RecordTimeText(newest.time);

    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetFocus();

    GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
    UpdateData(FALSE);
}

std::string CMytallydeskDlg::TakeInValues(const int* values, std::size_t n, bool fromCaptureTimer) {
    // The rule follows the SPECIAL_COUNT box as it was last saved, not its
    // live state: the box only reaches m_settings.specialCount through a save.
    const std::vector<int> taken = ValuesToRecord(values, n, m_settings.specialCount != 0);
    // The fetch's day log lines, each with its own time stamp as before,
    // go to the file as one block: one opening for the fetch instead of two
    // for each record, which was most of the time a large fetch took.
    std::string logBlock;
    // The fetch reaches the list as one insertion, and the fields and the
    // selection show its newest record: nothing is drawn in between.
    m_records.PutOnTop(taken.size(), [&] {
        for (const int value : taken) {
            if (fromCaptureTimer) logBlock += DayLogValueLine(LocalNow(), std::to_string(value));
            const Record& record =
                m_book.Take(value, m_settings.operatorText, CurrentTimeString(LocalNow()));
            logBlock += DayLogValueLine(LocalNow(), record.quantity);
        }
    });
    if (!taken.empty()) ShowTakenRecords();
    return logBlock;
}

void CMytallydeskDlg::TakeTestRecord() {
    m_records.PutOnTop(
        1, [&] { m_book.TakeTestRecord(m_settings.operatorText, CurrentTimeString(LocalNow())); });
    WriteLogLine(m_book.row(0).quantity);
    ShowTakenRecords();
    SaveCounters();
}

void CMytallydeskDlg::ZeroCountersAndTotals() {
    m_book.ResetCounters();
    m_totalRecordCount = 0;
    m_totalSum = 0;
    // Only the two totals edits; the other edits keep what the operator may
    // have typed.
    SetDlgItemText(IDC_TOTAL_SUM, "0");
    SetDlgItemText(IDC_TOTAL_RECORD_COUNT, "0");
}

void CMytallydeskDlg::OnDelListRecords() { ClearRecords(); }
