/*
 * Turns a batch of the station's records and events into site rows and sends it in one
 * transaction. Each column becomes one PostgreSQL array literal, with its text cleaned to valid
 * UTF-8. The 29 arrays are the parameters of two statements: kSendBatch stores rows the site
 * lacks, then kKeepConflicts files rows whose key the site holds with other content.
 * SiteHeldSequence and SiteRowPrint let the sender find where the site stopped and compare the
 * site's last row with the local one, which RowPrint prints in the same form.
 */
#include "history/site_upload.h"

#include "history/site_connection.h"

namespace {

// The bytes SiteText puts in place of each byte that begins no valid UTF-8 sequence.
const char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Bytes are read as unsigned so that values of 0x80 and over compare correctly; as plain char
    // they could be negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Zero is left out of the one-byte range, so a NUL byte is replaced too, since PostgreSQL text
    // cannot hold it.
    if (lead >= 0x01 && lead <= 0x7F) return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead; every later byte must lie in 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so they fall to the else and give 0, as
    // do continuation bytes 0x80 to 0xBF and leads from 0xF5 up.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte under 0x90 would be an overlong form of a three-byte character.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid, and the check comes before any read so reads stay
    // inside the string. Example: E2 82 at the end gives length 3, at + 3 exceeds the size, 0 is
    // returned, and SiteText replaces E2 and then 82 one by one.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// Builds an array literal such as {3,-1,42}; an empty vector gives {}, which unnest reads as no
// rows.
std::string NumberArray(const std::vector<std::int64_t>& numbers) {
    std::string array = "{";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) array += ',';
        array += std::to_string(numbers[i]);
    }
    return array + "}";
}

// Booleans as t and f, for example {t,f,t}.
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
std::vector<std::string> RecordArrays(const std::vector<HistoryRecord>& records,
                                      const StationIdentity& identity) {
    std::vector<std::string> key, station, quantityText, op, customer, batch, boxCount, boxNum,
        local;
    std::vector<std::int64_t> sequence, number, quantity, sum, at, capture;
    std::vector<bool> test, merge;
    // Each vector gets exactly one entry per record, so all arrays have the same length and unnest
    // lines them up row by row rather than padding a shorter one with nulls.
    for (const HistoryRecord& r : records) {
        key.push_back(identity.KeyOf(r.sequence));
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
        // recordedAtUtc travels as a number the statement passes to to_timestamp, which reads it
        // as seconds since the epoch.
        at.push_back(r.recordedAtUtc);
        local.push_back(r.recordedAt);
        test.push_back(r.testRecord);
        merge.push_back(r.specialMerge);
        capture.push_back(r.captureId);
    }
    // This order is the order of $1 to $17 in the statements; moving one entry shifts every column
    // after it.
    return {SiteTextArray(key),   SiteTextArray(station),  NumberArray(sequence),
            NumberArray(number),  NumberArray(quantity),   SiteTextArray(quantityText),
            NumberArray(sum),     SiteTextArray(op),       SiteTextArray(customer),
            SiteTextArray(batch), SiteTextArray(boxCount), SiteTextArray(boxNum),
            NumberArray(at),      SiteTextArray(local),    FlagArray(test),
            FlagArray(merge),     NumberArray(capture)};
}

std::vector<std::string> EventArrays(const std::vector<HistoryEvent>& events,
                                     const StationIdentity& identity) {
    std::vector<std::string> key, station, kind, op, customer, batch, local;
    std::vector<std::int64_t> sequence, records, cards, at, capture;
    for (const HistoryEvent& e : events) {
        key.push_back(identity.KeyOf(e.sequence));
        station.push_back(e.station);
        sequence.push_back(e.sequence);
        // Any kind other than batch start is sent as end, the other word batch_events' check
        // allows.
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
    // These fill $18 to $29, because SendToSite appends them after the 17 record arrays.
    return {SiteTextArray(key),   SiteTextArray(station), NumberArray(sequence),
            SiteTextArray(kind),  SiteTextArray(op),      SiteTextArray(customer),
            SiteTextArray(batch), NumberArray(records),   NumberArray(cards),
            NumberArray(at),      SiteTextArray(local),   NumberArray(capture)};
}

// The batch's rows as tables, for both statements below. Each column
// travels as one array parameter, so a batch of thousands of rows is a
// small statement of 29 parameters the server plans once.
#define TALLY_BATCH_ROWS                                                                     \
    "WITH ur AS (SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[], $4::integer[], " \
    "$5::integer[], $6::text[], $7::integer[], $8::text[], $9::text[], $10::text[], "        \
    "$11::text[], $12::text[], $13::bigint[], $14::text[], $15::boolean[], $16::boolean[], " \
    "$17::bigint[]) AS u(sid, s, q, n, c, ct, rs, op, cu, ba, bc, bn, t, lt, tr, sm, ci)), " \
    "ue AS (SELECT * FROM unnest($18::text[], $19::text[], $20::bigint[], $21::text[], "     \
    "$22::text[], $23::text[], $24::text[], $25::integer[], $26::integer[], $27::bigint[], " \
    "$28::text[], $29::bigint[]) AS u(sid, s, q, k, op, cu, ba, rc, cd, t, lt, ci)) "

// Stores the rows the site does not hold under their key, in either table.
const char kSendBatch[] = TALLY_BATCH_ROWS R"sql(,
r AS (
  INSERT INTO count_records (station_id, station, sequence, record_number, quantity,
      quantity_text, running_sum, operator, customer, batch, box_count, box_num, recorded_at,
      recorded_local, test_record, special_merge, capture_id)
  SELECT sid, s, q, n, c, ct, rs, op, cu, ba, bc, bn, to_timestamp(t), lt, tr, sm, ci FROM ur
  WHERE NOT EXISTS (SELECT 1 FROM batch_events b WHERE b.station_id = ur.sid AND b.sequence = ur.q)
  ON CONFLICT (station_id, sequence) DO NOTHING
  RETURNING 1),
e AS (
  INSERT INTO batch_events (station_id, station, sequence, kind, operator, customer, batch,
      records, cards, recorded_at, recorded_local, capture_id)
  SELECT sid, s, q, k, op, cu, ba, rc, cd, to_timestamp(t), lt, ci FROM ue
  WHERE NOT EXISTS (SELECT 1 FROM count_records c WHERE c.station_id = ue.sid AND c.sequence = ue.q)
  ON CONFLICT (station_id, sequence) DO NOTHING
  RETURNING 1)
SELECT (SELECT count(*) FROM r), (SELECT count(*) FROM e)
)sql";

// Then, in the same transaction and so seeing what another station
// committed meanwhile: a row of the batch the site does not hold as it is
// under its key (it holds another row there) goes to station_conflicts,
// once. A batch sent again finds its own rows and adds nothing.
const char kKeepConflicts[] = TALLY_BATCH_ROWS R"sql(,
cr AS (
  INSERT INTO station_conflicts (station_id, sequence, kind, station, content)
  SELECT sid, q, 'record', s, jsonb_build_object('record_number', n, 'quantity', c,
      'quantity_text', ct, 'running_sum', rs, 'operator', op, 'customer', cu, 'batch', ba,
      'box_count', bc, 'box_num', bn, 'recorded_at', to_timestamp(t), 'recorded_local', lt,
      'test_record', tr, 'special_merge', sm, 'capture_id', ci)
  FROM ur WHERE NOT EXISTS (SELECT 1 FROM count_records h
      WHERE h.station_id = ur.sid AND h.sequence = ur.q
        AND (h.record_number, h.quantity, h.quantity_text, h.running_sum, h.operator,
             h.customer, h.batch, h.box_count, h.box_num, h.recorded_at, h.recorded_local,
             h.test_record, h.special_merge, h.capture_id)
          = (ur.n, ur.c, ur.ct, ur.rs, ur.op, ur.cu, ur.ba, ur.bc, ur.bn, to_timestamp(ur.t),
             ur.lt, ur.tr, ur.sm, ur.ci))
  ON CONFLICT DO NOTHING
  RETURNING 1),
ce AS (
  INSERT INTO station_conflicts (station_id, sequence, kind, station, content)
  SELECT sid, q, k, s, jsonb_build_object('operator', op, 'customer', cu, 'batch', ba,
      'records', rc, 'cards', cd, 'recorded_at', to_timestamp(t), 'recorded_local', lt,
      'capture_id', ci)
  FROM ue WHERE NOT EXISTS (SELECT 1 FROM batch_events h
      WHERE h.station_id = ue.sid AND h.sequence = ue.q
        AND (h.kind, h.operator, h.customer, h.batch, h.records, h.cards, h.recorded_at,
             h.recorded_local, h.capture_id)
          = (ue.k, ue.op, ue.cu, ue.ba, ue.rc, ue.cd, to_timestamp(ue.t), ue.lt, ue.ci))
  ON CONFLICT DO NOTHING
  RETURNING 1)
SELECT (SELECT count(*) FROM cr) + (SELECT count(*) FROM ce)
)sql";

#undef TALLY_BATCH_ROWS

}  // namespace

// Copies each valid sequence as it is and puts kReplacement in place of each byte that begins
// none. Example: a, 0xFF, b becomes a, the replacement bytes, b. Valid UTF-8 comes back unchanged.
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

// Each element is cleaned, then quoted, with quote and backslash escaped by a backslash. Quoting
// keeps commas, braces, spaces, the word NULL and an empty string as plain text elements. Example:
// ab"c becomes {"ab\"c"}.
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

// Prints only record number, quantity, epoch seconds and capture id. SiteRowPrint builds the same
// string on the server, so equal prints mean the two rows agree on these fields, for example
// record 12/5/900/3.
std::string RowPrint(const HistoryRecord& r) {
    return "record " + std::to_string(r.recordNumber) + "/" + std::to_string(r.quantity) + "/" +
           std::to_string(r.recordedAtUtc) + "/" + std::to_string(r.captureId);
}

// An event's print begins with start or end, the words batch_events holds, so it never equals a
// record's print.
std::string RowPrint(const HistoryEvent& e) {
    return std::string(e.kind == HistoryEvent::Kind::kBatchStart ? "start " : "end ") +
           std::to_string(e.records) + "/" + std::to_string(e.cards) + "/" +
           std::to_string(e.recordedAtUtc) + "/" + std::to_string(e.captureId);
}

bool SiteRowPrint(SiteConnection& site, const std::string& key, std::int64_t sequence,
                  std::string& print, std::string& why) {
    // Both tables are searched, since a sequence may be a record or an event. The epoch is cast to
    // whole seconds to match recordedAtUtc. The key is cleaned as SiteTextArray cleaned it when
    // the row was sent, so a key with invalid bytes still finds its rows.
    const SiteResult row = site.Exec(
        "SELECT 'record ' || record_number || '/' || quantity || '/' ||"
        " extract(epoch FROM recorded_at)::bigint || '/' || capture_id"
        " FROM count_records WHERE station_id = $1 AND sequence = $2::bigint"
        " UNION ALL SELECT kind || ' ' || records || '/' || cards || '/' ||"
        " extract(epoch FROM recorded_at)::bigint || '/' || capture_id"
        " FROM batch_events WHERE station_id = $1 AND sequence = $2::bigint",
        {SiteText(key), std::to_string(sequence)});
    if (!row.ok) {
        why = row.error;
        return false;
    }
    print = row.Value();
    return true;
}

std::int64_t SiteHeldSequence(SiteConnection& site, const std::string& key, std::int64_t upTo,
                              std::string& why) {
    // greatest skips a null, so a key held in only one table still gives that table's maximum, and
    // coalesce turns a key held in neither into 0. upTo caps the search: with rows 1 to 55 held
    // and upTo 40, 40 comes back.
    const SiteResult held = site.Exec(
        "SELECT coalesce(greatest("
        "(SELECT max(sequence) FROM count_records WHERE station_id = $1 AND sequence <= $2),"
        "(SELECT max(sequence) FROM batch_events WHERE station_id = $1 AND sequence <= $2)), 0)",
        {SiteText(key), std::to_string(upTo)});
    if (!held.ok) {
        why = held.error;
        // -1 marks the failure, which keeps 0 free to mean nothing held.
        return -1;
    }
    return std::stoll(held.Value("0"));
}

bool SendToSite(SiteConnection& site, const std::vector<HistoryRecord>& records,
                const std::vector<HistoryEvent>& events, const StationIdentity& identity,
                std::int64_t& conflicts, std::string& why) {
    // One parameter vector holds 17 record columns and then 12 event columns, because both
    // statements read all 29.
    std::vector<std::string> params = RecordArrays(records, identity);
    for (std::string& column : EventArrays(events, identity)) params.push_back(std::move(column));
    SiteResult step = site.Exec("BEGIN");
    // kSendBatch stores only rows whose key neither table holds yet, so a batch sent again adds
    // nothing.
    if (step.ok) step = site.Exec(kSendBatch, params);
    SiteResult kept;
    // This is a second statement rather than another CTE, because rows inserted by one part of a
    // PostgreSQL statement are not visible to its other parts. Here the rows kSendBatch just
    // stored already match and are not filed as conflicts. kept holds the one count.
    if (step.ok) step = kept = site.Exec(kKeepConflicts, params);
    if (step.ok) step = site.Exec("COMMIT");
    if (!step.ok) {
        why = step.error;
        // Rollback is tried only while the connection lives; a lost connection ends the open
        // transaction on the server.
        if (site.connected()) site.Exec("ROLLBACK");
        return false;
    }
    // conflicts is set only on success; an unchanged resend counts 0 because its rows match what
    // the site holds.
    conflicts = std::stoll(kept.Value("0"));
    return true;
}
