/*
 * Turns one row of a records or events SELECT into its struct, by column position. The position
 * each ReadRecord or ReadEvent read uses is the column's place in kRecordColumns or kEventColumns.
 * A column added to a list must therefore be read at the matching index.
 */
#include "history/history_rows.h"

namespace history {

// Indexes 0 to 15 in ReadRecord follow this order, so a new column goes at the end.
const char* const kRecordColumns =
    "seq, station, record_number, quantity, quantity_text, running_sum, operator, customer, "
    "batch, box_count, box_num, recorded_at, recorded_at_utc, test_record, special_merge, "
    "capture_id";

const char* const kEventColumns =
    "seq, station, kind, operator, customer, batch, records, cards, recorded_at, "
    "recorded_at_utc, capture_id";

HistoryRecord ReadRecord(const SqliteStatement& row) {
    HistoryRecord r;
    r.sequence = row.Int(0);
    r.station = row.Text(1);
    r.recordNumber = static_cast<std::int32_t>(row.Int(2));
    r.quantity = static_cast<std::int32_t>(row.Int(3));
    r.quantityText = row.Text(4);
    r.runningSum = static_cast<std::int32_t>(row.Int(5));
    r.operatorName = row.Text(6);
    r.customer = row.Text(7);
    r.batch = row.Text(8);
    r.boxCount = row.Text(9);
    r.boxNum = row.Text(10);
    r.recordedAt = row.Text(11);
    r.recordedAtUtc = row.Int(12);
    // The flags are stored as integers; any nonzero value reads as true.
    r.testRecord = row.Int(13) != 0;
    r.specialMerge = row.Int(14) != 0;
    r.captureId = row.Int(15);
    return r;
}

HistoryEvent ReadEvent(const SqliteStatement& row) {
    HistoryEvent e;
    e.sequence = row.Int(0);
    e.station = row.Text(1);
    // Any other kind text, including the column's empty default, reads as kBatchStart.
    e.kind = row.Text(2) == "batch_end" ? HistoryEvent::Kind::kBatchEnd
                                        : HistoryEvent::Kind::kBatchStart;
    e.operatorName = row.Text(3);
    e.customer = row.Text(4);
    e.batch = row.Text(5);
    e.records = static_cast<std::int32_t>(row.Int(6));
    e.cards = static_cast<std::int32_t>(row.Int(7));
    e.recordedAt = row.Text(8);
    e.recordedAtUtc = row.Int(9);
    e.captureId = row.Int(10);
    return e;
}

}  // namespace history
