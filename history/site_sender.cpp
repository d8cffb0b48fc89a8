#include "history/site_sender.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "history/site_schema.h"
#include "history/site_upload.h"

SiteBatch ReadSiteBatch(HistorySource& source, std::int64_t after, std::size_t limit) {
    // Records and events come from two reads, which may see the history at
    // two moments. Sequences are given in the order rows are committed, so
    // a row committed between the reads has a sequence above everything
    // the earlier read saw. Reading events, then records, then events again
    // gives a bound below which both lists are complete: the highest
    // sequence of the first two reads. Records read saw every row up to it
    // (the first events read came before them), the second events read did
    // too (it came after). A row above it waits for the next batch; were it
    // sent now, the site's highest sequence would pass over a row that one
    // read missed.
    const std::vector<HistoryEvent> eventsBefore = source.EventsAfter(after, limit);
    std::vector<HistoryRecord> records = source.RecordsAfter(after, limit);
    std::vector<HistoryEvent> events = source.EventsAfter(after, limit);

    SiteBatch batch;
    std::int64_t through = after;
    for (const HistoryEvent& e : eventsBefore) through = std::max(through, e.sequence);
    for (const HistoryRecord& r : records) through = std::max(through, r.sequence);
    // A list cut at the limit is complete only up to its last row.
    if (records.size() >= limit && !records.empty()) {
        through = std::min(through, records.back().sequence);
    }
    if (events.size() >= limit && !events.empty()) {
        through = std::min(through, events.back().sequence);
    }
    const auto outside = [&](std::int64_t sequence) {
        const bool later = sequence > through;
        batch.moreWaiting = batch.moreWaiting || later;
        return later || sequence <= after;
    };
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const HistoryRecord& r) { return outside(r.sequence); }),
                  records.end());
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const HistoryEvent& e) { return outside(e.sequence); }),
                 events.end());
    batch.moreWaiting = batch.moreWaiting || records.size() >= limit || events.size() >= limit;
    batch.records = std::move(records);
    batch.events = std::move(events);
    batch.through = through;
    return batch;
}

SiteSender::SiteSender(HistorySource& source, SiteSenderOptions options, Report report)
    : source_(source), options_(std::move(options)), report_(std::move(report)) {
    if (options_.batchSize == 0) options_.batchSize = 1;
    site_.SetTimeout(options_.timeout);
}

SiteSender::~SiteSender() { Stop(); }

void SiteSender::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void SiteSender::Wake() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        woken_ = true;
    }
    changed_.notify_all();
}

void SiteSender::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A connect or statement under way returns at once.
    site_.Interrupt();
    if (thread_.joinable()) thread_.join();
}

void SiteSender::Pause(std::chrono::milliseconds limit, bool wakeable) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit, [&] { return stopping_ || (wakeable && woken_); });
    if (wakeable) woken_ = false;
}

void SiteSender::Failed(const std::string& line) {
    site_.Close();
    if (state_.exchange(State::kUnreachable) == State::kUnreachable || site_.interrupted()) return;
    if (report_) report_(line);
}

void SiteSender::SiteFailed(const std::string& why) {
    Failed("Site database cannot be reached: " + why +
           " (the records wait in the station's history)");
}

void SiteSender::Reached() {
    if (state_.exchange(State::kReached) == State::kUnreachable && report_) {
        report_("Site database reached again");
    }
}

bool SiteSender::ReadIdentity() {
    StationIdentity identity;
    try {
        identity = source_.Identity();
    } catch (const std::exception& e) {
        HistoryFailed(e);
        return false;
    }
    if (!options_.stationId.empty()) identity.id = options_.stationId;
    // A history without identities (a test's) goes under its label.
    if (identity.id.empty()) identity.id = options_.station;
    std::lock_guard<std::mutex> hold(lock_);
    identity_ = identity;
    return true;
}

bool SiteSender::ConnectAndAsk() {
    std::string why;
    if (!ReadIdentity()) return false;
    if (!site_.Connect(options_.connection, why) || !EnsureSiteSchema(site_, why)) {
        SiteFailed(why);
        return false;
    }
    // Rows up to the former key's last sequence went to the site under that
    // key; until a row has gone under the identifier, the site's rows of the
    // former key say how far it holds this history.
    std::int64_t held =
        SiteHeldSequence(site_, identity_.id, std::numeric_limits<std::int64_t>::max(), why);
    if (held == 0 && !identity_.formerKey.empty())
        held = SiteHeldSequence(site_, identity_.formerKey, identity_.formerThrough, why);
    if (held < 0) {
        SiteFailed(why);
        return false;
    }
    // The site's last row of this station must be this history's row of
    // that sequence, unless this history has no such row because it begins
    // above it (a new file numbers above every earlier one). Otherwise
    // another history sends under this identity (a copied file) and has
    // rows between this one's: sending on from the site's last row would
    // pass over this history's rows below it. It is sent from its start
    // then: rows the site holds as they are are passed over, the ones it
    // lacks stored, and the ones it holds otherwise kept as conflicts (and
    // the pane says so).
    if (held > 0) {
        std::string there;
        if (!SiteRowPrint(site_, identity_.KeyOf(held), held, there, why)) {
            SiteFailed(why);
            return false;
        }
        std::string here;
        bool beginsAbove = false;
        try {
            here = LocalRowPrint(held);
            if (here.empty()) {
                const std::int64_t first = FirstLocalSequence();
                beginsAbove = first == 0 || first > held;
            }
        } catch (const std::exception& e) {
            HistoryFailed(e);
            return false;
        }
        if (here != there && !beginsAbove) held = 0;
    }
    confirmed_ = held;
    return true;
}

std::int64_t SiteSender::FirstLocalSequence() {
    std::int64_t first = 0;
    for (const HistoryRecord& r : source_.RecordsAfter(0, 1)) first = r.sequence;
    for (const HistoryEvent& e : source_.EventsAfter(0, 1)) {
        if (first == 0 || e.sequence < first) first = e.sequence;
    }
    return first;
}

std::string SiteSender::LocalRowPrint(std::int64_t sequence) {
    for (const HistoryRecord& r : source_.RecordsAfter(sequence - 1, 1)) {
        if (r.sequence == sequence) return RowPrint(r);
    }
    for (const HistoryEvent& e : source_.EventsAfter(sequence - 1, 1)) {
        if (e.sequence == sequence) return RowPrint(e);
    }
    return std::string();
}

void SiteSender::HistoryFailed(const std::exception& e) {
    Failed(std::string("Site database: the station's history cannot be read: ") + e.what());
}

bool SiteSender::SendNext(bool& sentSomething, bool& moreWaiting) {
    SiteBatch batch;
    try {
        batch = ReadSiteBatch(source_, confirmed_, options_.batchSize);
    } catch (const std::exception& e) {
        HistoryFailed(e);
        return false;
    }
    moreWaiting = batch.moreWaiting;
    sentSomething = !batch.records.empty() || !batch.events.empty();
    // The station's store may have given a copied file a new identity
    // since the connect; read after the rows, it covers every row read.
    if (sentSomething && !ReadIdentity()) return false;
    if (sentSomething) {
        std::string why;
        std::int64_t conflicts = 0;
        if (!SendToSite(site_, batch.records, batch.events, identity_, conflicts, why)) {
            SiteFailed(why);
            return false;
        }
        confirmed_ = batch.through;
        if (conflicts > 0 && !conflictsSaid_ && report_) {
            conflictsSaid_ = true;
            report_("Site database: another station sends under this station's identity (" +
                    identity_.id +
                    "); the rows the site held otherwise are kept in its station_conflicts "
                    "table for the administrator");
        }
    }
    Reached();
    return true;
}

void SiteSender::Run() {
    std::chrono::milliseconds retry = options_.firstRetry;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) return;
        }
        bool sent = false, more = false;
        if ((site_.connected() || ConnectAndAsk()) && SendNext(sent, more)) {
            retry = options_.firstRetry;
            if (!more) Pause(options_.idlePoll, true);
        } else {
            Pause(retry, false);
            retry = std::min(retry * 2, options_.lastRetry);
        }
    }
}
