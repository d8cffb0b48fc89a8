// The record list and its counters: adding one count record, taking in the
// values of one fetch, and clearing the rows.
#include <utility>
#include <vector>

#include "app/day_log.h"
#include "app/main_dialog.h"
#include "app/resource.h"
#include "app/time_text.h"
#include "framework/seams.h"

void CMytallydeskDlg::PutRecord(Record record) {
    std::vector<Record> one;
    one.push_back(std::move(record));
    m_records.PutRecords(std::move(one));
}

void CMytallydeskDlg::ClearRecords() { m_records.ClearRows(); }

Record CMytallydeskDlg::NewRecord(const std::string& quantity) const {
    return Record{m_settings.recordNumber, quantity, m_settings.runningSum, m_settings.operatorText,
                  CurrentTimeString(LocalNow())};
}

void CMytallydeskDlg::ShowNewestRecord() {
    const Record& newest = m_book.row(0);
    m_cardCount = newest.quantity;
    m_lastRecordDate = RecordDateText(newest.time);
    m_lastRecordTime = RecordTimeText(newest.time);

    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetFocus();

    GetDlgItem(IDC_PRINT_ONE_PAGE)->EnableWindow(TRUE);
    UpdateData(FALSE);
}

void CMytallydeskDlg::AddRecordRow(const std::string& quantity) {
    PutRecord(NewRecord(quantity));
    WriteLogLine(quantity);
    ShowNewestRecord();
}

void CMytallydeskDlg::TakeInValues(const int* values, std::size_t n, bool fromCaptureTimer) {
    // The rule follows the SPECIAL_COUNT box as it was last saved, not its
    // live state: the box only reaches m_settings.specialCount through a save.
    std::vector<Record> fetched;
    // The fetch's day log lines, each with its own time stamp as before,
    // go to the file as one block: one opening for the fetch instead of two
    // for each record, which was most of the time a large fetch took.
    std::string logBlock;
    for (const int value : ValuesToRecord(values, n, m_settings.specialCount != 0)) {
        m_settings.recordNumber = WrapAdd(m_settings.recordNumber, 1);
        const std::string quantity = std::to_string(value);
        if (fromCaptureTimer) logBlock += DayLogValueLine(LocalNow(), quantity);
        m_settings.runningSum = WrapAdd(m_settings.runningSum, value);
        m_settings.boxNum = std::to_string(m_settings.recordNumber);
        m_totalSum = m_settings.runningSum;
        m_totalRecordCount = m_settings.recordNumber;
        fetched.push_back(NewRecord(quantity));
        logBlock += DayLogValueLine(LocalNow(), quantity);
    }
    if (!logBlock.empty()) AppendDayLogBlock(m_logPath, logBlock);
    if (fetched.empty()) return;
    // The fetch reaches the list as one insertion, and the fields and the
    // selection show its newest record: nothing is drawn in between.
    m_records.PutRecords(std::move(fetched));
    ShowNewestRecord();
}

void CMytallydeskDlg::OnDelListRecords() { ClearRecords(); }
