// Sends the station's history to the site database, on a thread of its
// own: the window's thread, and so the capture, never waits for the site.
//
// The station's own database is the outbox and the site the authority on
// what arrived: at every (re)connect the sender asks the site for the
// highest sequence it holds of this station and sends what follows, oldest
// first, in batches of one transaction each. A server stop or a network cut
// ends the connection; the sender tries again, waiting longer each time up
// to a limit, and resumes where the site says it stopped. A batch that was
// stored but not confirmed is sent again and passed over by the site's
// unique key, so every row arrives exactly once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "history/history_record.h"
#include "history/site_connection.h"

struct SiteSenderOptions {
    std::string connection;  // libpq connection string or URI
    std::string station;     // the station's readable label (its host name)
    // [Site] Station=: the identifier an administrator gave the station in
    // place of its history's own; "" for the history's.
    std::string stationId;
    std::size_t batchSize = 2000;
    // With nothing to send, how often the history is looked at again when
    // no Wake() came.
    std::chrono::milliseconds idlePoll{500};
    // The waits before the next attempt after a failure: the first, doubled
    // after each further failure up to the last.
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds lastRetry{8000};
    // How long one connect or one statement may take.
    std::chrono::milliseconds timeout{10000};
};

class SiteSender {
  public:
    // The lines the sender has for the message pane: once when the site
    // cannot be reached (with the reason), once when it is reached again.
    // Called on the sender's thread.
    using Report = std::function<void(const std::string& line)>;

    // The source is read on the sender's thread only, until Stop().
    SiteSender(HistorySource& source, SiteSenderOptions options, Report report);
    ~SiteSender();  // Stop()
    SiteSender(const SiteSender&) = delete;
    SiteSender& operator=(const SiteSender&) = delete;

    void Start();
    // Something new was stored: look now rather than at the next poll.
    // Never blocks.
    void Wake();
    // Ends the thread at once, even in the middle of a send (the site then
    // either stored the batch or not; the next start asks it which).
    void Stop();

    // The identifier the rows go under (known once the site was reached).
    std::string stationId() const {
        std::lock_guard<std::mutex> hold(lock_);
        return identity_.id;
    }
    // The highest sequence the site has confirmed (0 before the first).
    std::int64_t confirmed() const { return confirmed_; }
    // Whether the last attempt reached the site.
    bool reached() const { return state_ == State::kReached; }

  private:
    enum class State { kStarting, kReached, kUnreachable };

    void Run();
    bool ConnectAndAsk();
    // The history's identity, the settings' identifier in place of its own;
    // false when it cannot be read (reported).
    bool ReadIdentity();
    // RowPrint of the history's row of sequence; "" when it has none.
    std::string LocalRowPrint(std::int64_t sequence);
    // The lowest sequence of the station's history, 0 when it is empty.
    std::int64_t FirstLocalSequence();
    // Reads and sends the next batch; false on a failure (reported).
    bool SendNext(bool& sentSomething, bool& moreWaiting);
    // Closes the connection; the line goes to the pane unless the last
    // attempt failed too.
    void Failed(const std::string& line);
    void SiteFailed(const std::string& why);
    void HistoryFailed(const std::exception& e);
    void Reached();
    // Waits for the time, a Wake() (when wakeable) or Stop().
    void Pause(std::chrono::milliseconds limit, bool wakeable);

    HistorySource& source_;
    SiteSenderOptions options_;
    Report report_;
    SiteConnection site_;
    std::thread thread_;
    mutable std::mutex lock_;
    StationIdentity identity_;  // written on the sender's thread under lock_
    bool conflictsSaid_ = false;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool woken_ = false;
    std::atomic<std::int64_t> confirmed_{0};
    std::atomic<State> state_{State::kStarting};
};

// The rows of one batch, read so that nothing is passed over (see
// ReadSiteBatch); through is the sequence the site holds everything up to
// once they are stored, after when there is nothing to send.
struct SiteBatch {
    std::vector<HistoryRecord> records;
    std::vector<HistoryEvent> events;
    std::int64_t through = 0;
    bool moreWaiting = false;  // rows past through were seen
};

// Reads what follows after from the source, at most limit rows of each kind.
SiteBatch ReadSiteBatch(HistorySource& source, std::int64_t after, std::size_t limit);
