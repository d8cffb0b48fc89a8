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

bool SiteSender::ConnectAndAsk() {
    std::string why;
    if (!site_.Connect(options_.connection, why) || !EnsureSiteSchema(site_, why)) {
        SiteFailed(why);
        return false;
    }
    const std::int64_t held = SiteHeldSequence(site_, options_.station, why);
    if (held < 0) {
        SiteFailed(why);
        return false;
    }
    // The site's last row of this station must be this history's row of
    // that sequence, unless this history has no such row because it begins
    // above it: a new file numbers above every earlier one, so its rows are
    // all new to the site (and an empty one gets rows numbered so). A
    // history that numbers from below again (the clock set back) would have
    // its rows taken for ones the site holds and passed over. Nothing is
    // sent then, and the pane says why, once.
    if (held > 0) {
        std::string there;
        if (!SiteRowPrint(site_, options_.station, held, there, why)) {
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
        if (here != there && !beginsAbove) {
            Failed("Site database: the site holds this station's rows up to " +
                   std::to_string(held) + " from another history database (" +
                   (here.empty() ? "this one has no row " + std::to_string(held)
                                 : "its row " + std::to_string(held) + " differs") +
                   "); nothing more is sent until the site's rows of station " + options_.station +
                   " are dealt with");
            return false;
        }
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
    if (sentSomething) {
        std::string why;
        if (!SendToSite(site_, batch.records, batch.events, why)) {
            SiteFailed(why);
            return false;
        }
        confirmed_ = batch.through;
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
