// What the capture session hands its record history: each record as the
// list and the fields showed it when it was taken in, and each batch header
// and end. The history adds the station and the sequence.
#include <algorithm>

#include "app/session/capture_session.h"
#include "app/time_text.h"

std::string CaptureSession::KeepTakenRecords(const std::vector<Record>& rows,
                                             const std::vector<int>& cards,
                                             const std::vector<bool>& merged, bool test) {
    if (history_ == nullptr || rows.empty()) return std::string();
    std::vector<HistoryRecord> records;
    records.reserve(rows.size());
    // The instant of each stamp: the records of a fetch share a few
    // seconds, so the conversion runs once per second of stamps.
    const std::tm now = clock_.LocalTime();
    const std::string nowText = CurrentTimeString(now);
    const std::int64_t nowUtc = UtcSecondsOfLocal(now);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Record& row = rows[k];
        HistoryRecord r;
        r.recordNumber = row.number;
        r.quantity = k < cards.size() ? cards[k] : 0;
        r.quantityText = row.quantity;
        r.runningSum = row.sum;
        r.operatorName = row.operatorText;
        r.customer = settings_.customerId;
        r.batch = settings_.productBatch;
        r.boxCount = settings_.boxCount;
        // Box_Num shows the number of the newest record once it is taken in.
        r.boxNum = std::to_string(row.number);
        r.recordedAt = row.time;
        if (row.time == nowText) {
            r.recordedAtUtc = nowUtc;
        } else if (!records.empty() && records.back().recordedAt == row.time) {
            r.recordedAtUtc = records.back().recordedAtUtc;
        } else {
            r.recordedAtUtc = UtcSecondsOfLocal(LocalTimeOfStamp(row.time));
        }
        r.testRecord = test;
        r.specialMerge = k < merged.size() && merged[k];
        r.captureId = captureId_;
        records.push_back(std::move(r));
    }
    return history_->KeepRecords(std::move(records));
}

void CaptureSession::KeepBatchEvent(HistoryEvent::Kind kind) {
    if (history_ == nullptr) return;
    const std::tm now = clock_.LocalTime();
    const std::int64_t utc = UtcSecondsOfLocal(now);
    // A capture's id is the millisecond of its start, so it stays unique
    // across restarts without asking the database; two starts in one
    // second still get two ids.
    if (kind == HistoryEvent::Kind::kBatchStart) {
        lastCaptureId_ = std::max(utc * 1000, lastCaptureId_ + 1);
        captureId_ = lastCaptureId_;
    }
    HistoryEvent event;
    event.kind = kind;
    event.operatorName = settings_.operatorText;
    event.customer = settings_.customerId;
    event.batch = settings_.productBatch;
    event.recordedAt = CurrentTimeString(now);
    event.recordedAtUtc = utc;
    event.captureId = captureId_;
    NoteHistory(history_->KeepEvent(std::move(event)));
}

void CaptureSession::NoteHistory(const std::string& note) {
    if (!note.empty()) AddPaneNote(note);
}
