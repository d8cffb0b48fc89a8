#include "history/site_upload.h"

#include "history/site_connection.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead >= 0x01 && lead <= 0x7F) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

std::string NumberArray(const std::vector<std::int64_t>& numbers) {
    std::string array = "{";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) array += ',';
        array += std::to_string(numbers[i]);
    }
    return array + "}";
}

std::string FlagArray(const std::vector<bool>& flags) {
    std::string array = "{";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) array += ',';
        array += flags[i] ? 't' : 'f';
    }
    return array + "}";
}

// The columns of count_records a batch fills, one array each, in the order
// of the statement's parameters.
std::vector<std::string> RecordArrays(const std::vector<HistoryRecord>& records) {
    std::vector<std::string> station, quantityText, op, customer, batch, boxCount, boxNum, local;
    std::vector<std::int64_t> sequence, number, quantity, sum, at, capture;
    std::vector<bool> test, merge;
    for (const HistoryRecord& r : records) {
        station.push_back(r.station);
        sequence.push_back(r.sequence);
        number.push_back(r.recordNumber);
        quantity.push_back(r.quantity);
        quantityText.push_back(r.quantityText);
        sum.push_back(r.runningSum);
        op.push_back(r.operatorName);
        customer.push_back(r.customer);
        batch.push_back(r.batch);
        boxCount.push_back(r.boxCount);
        boxNum.push_back(r.boxNum);
        at.push_back(r.recordedAtUtc);
        local.push_back(r.recordedAt);
        test.push_back(r.testRecord);
        merge.push_back(r.specialMerge);
        capture.push_back(r.captureId);
    }
    return {SiteTextArray(station),
            NumberArray(sequence),
            NumberArray(number),
            NumberArray(quantity),
            SiteTextArray(quantityText),
            NumberArray(sum),
            SiteTextArray(op),
            SiteTextArray(customer),
            SiteTextArray(batch),
            SiteTextArray(boxCount),
            SiteTextArray(boxNum),
            NumberArray(at),
            SiteTextArray(local),
            FlagArray(test),
            FlagArray(merge),
            NumberArray(capture)};
}

std::vector<std::string> EventArrays(const std::vector<HistoryEvent>& events) {
    std::vector<std::string> station, kind, op, customer, batch, local;
    std::vector<std::int64_t> sequence, records, cards, at, capture;
    for (const HistoryEvent& e : events) {
        station.push_back(e.station);
        sequence.push_back(e.sequence);
        kind.push_back(e.kind == HistoryEvent::Kind::kBatchStart ? "start" : "end");
        op.push_back(e.operatorName);
        customer.push_back(e.customer);
        batch.push_back(e.batch);
        records.push_back(e.records);
        cards.push_back(e.cards);
        at.push_back(e.recordedAtUtc);
        local.push_back(e.recordedAt);
        capture.push_back(e.captureId);
    }
    return {SiteTextArray(station), NumberArray(sequence),   SiteTextArray(kind),
            SiteTextArray(op),      SiteTextArray(customer), SiteTextArray(batch),
            NumberArray(records),   NumberArray(cards),      NumberArray(at),
            SiteTextArray(local),   NumberArray(capture)};
}

// One statement, so one transaction: both inserts or neither. Each column
// travels as one array parameter, so a batch of thousands of rows is one
// small statement of 27 parameters the server plans once.
const char kSendBatch[] = R"sql(
WITH r AS (
  INSERT INTO count_records (station, sequence, record_number, quantity, quantity_text,
      running_sum, operator, customer, batch, box_count, box_num, recorded_at,
      recorded_local, test_record, special_merge, capture_id)
  SELECT s, q, n, c, ct, rs, op, cu, ba, bc, bn, to_timestamp(t), lt, tr, sm, ci
  FROM unnest($1::text[], $2::bigint[], $3::integer[], $4::integer[], $5::text[],
      $6::integer[], $7::text[], $8::text[], $9::text[], $10::text[], $11::text[],
      $12::bigint[], $13::text[], $14::boolean[], $15::boolean[], $16::bigint[])
    AS u(s, q, n, c, ct, rs, op, cu, ba, bc, bn, t, lt, tr, sm, ci)
  ON CONFLICT (station, sequence) DO NOTHING
  RETURNING 1),
e AS (
  INSERT INTO batch_events (station, sequence, kind, operator, customer, batch, records,
      cards, recorded_at, recorded_local, capture_id)
  SELECT s, q, k, op, cu, ba, rc, cd, to_timestamp(t), lt, ci
  FROM unnest($17::text[], $18::bigint[], $19::text[], $20::text[], $21::text[],
      $22::text[], $23::integer[], $24::integer[], $25::bigint[], $26::text[], $27::bigint[])
    AS u(s, q, k, op, cu, ba, rc, cd, t, lt, ci)
  ON CONFLICT (station, sequence) DO NOTHING
  RETURNING 1)
SELECT (SELECT count(*) FROM r), (SELECT count(*) FROM e)
)sql";

}  // namespace

std::string SiteText(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            clean += kReplacement;
            ++at;
        } else {
            clean.append(text, at, length);
            at += length;
        }
    }
    return clean;
}

std::string SiteTextArray(const std::vector<std::string>& texts) {
    std::string array = "{";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) array += ',';
        array += '"';
        for (const char c : SiteText(texts[i])) {
            if (c == '"' || c == '\\') array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

std::string RowPrint(const HistoryRecord& r) {
    return "record " + std::to_string(r.recordNumber) + "/" + std::to_string(r.quantity) + "/" +
           std::to_string(r.recordedAtUtc) + "/" + std::to_string(r.captureId);
}

std::string RowPrint(const HistoryEvent& e) {
    return std::string(e.kind == HistoryEvent::Kind::kBatchStart ? "start " : "end ") +
           std::to_string(e.records) + "/" + std::to_string(e.cards) + "/" +
           std::to_string(e.recordedAtUtc) + "/" + std::to_string(e.captureId);
}

bool SiteRowPrint(SiteConnection& site, const std::string& station, std::int64_t sequence,
                  std::string& print, std::string& why) {
    const SiteResult row = site.Exec(
        "SELECT 'record ' || record_number || '/' || quantity || '/' ||"
        " extract(epoch FROM recorded_at)::bigint || '/' || capture_id"
        " FROM count_records WHERE station = $1 AND sequence = $2::bigint"
        " UNION ALL SELECT kind || ' ' || records || '/' || cards || '/' ||"
        " extract(epoch FROM recorded_at)::bigint || '/' || capture_id"
        " FROM batch_events WHERE station = $1 AND sequence = $2::bigint",
        {SiteText(station), std::to_string(sequence)});
    if (!row.ok) {
        why = row.error;
        return false;
    }
    print = row.Value();
    return true;
}

std::int64_t SiteHeldSequence(SiteConnection& site, const std::string& station, std::string& why) {
    const SiteResult held = site.Exec(
        "SELECT coalesce(greatest("
        "(SELECT max(sequence) FROM count_records WHERE station = $1),"
        "(SELECT max(sequence) FROM batch_events WHERE station = $1)), 0)",
        {SiteText(station)});
    if (!held.ok) {
        why = held.error;
        return -1;
    }
    return std::stoll(held.Value("0"));
}

bool SendToSite(SiteConnection& site, const std::vector<HistoryRecord>& records,
                const std::vector<HistoryEvent>& events, std::string& why) {
    std::vector<std::string> params = RecordArrays(records);
    for (std::string& column : EventArrays(events)) params.push_back(std::move(column));
    const SiteResult sent = site.Exec(kSendBatch, params);
    if (!sent.ok) why = sent.error;
    return sent.ok;
}
