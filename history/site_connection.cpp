#include "history/site_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

std::string SiteResult::Value(const std::string& fallback) const {
    if (rows.empty() || rows.front().empty()) return fallback;
    return rows.front().front();
}

std::string SiteMessage(const char* text) {
    std::string message = text != nullptr ? text : "";
    for (char& c : message) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message.empty() ? "no reason given" : message;
}

bool SiteStringHoldsPassword(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    PQfreemem(error);
    bool found = false;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0')
            found = true;
    }
    PQconninfoFree(options);
    return found;
}

SiteConnection::SiteConnection() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SiteConnection::~SiteConnection() {
    Close();
    if (wake_ >= 0) close(wake_);
}

void SiteConnection::Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

void SiteConnection::Interrupt() {
    interrupted_ = true;
    const std::uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
        // The counter is full: it is readable already.
    }
}

bool SiteConnection::WaitSocket(short events, std::chrono::steady_clock::time_point deadline,
                                std::string& why) {
    for (;;) {
        if (interrupted_) {
            why = "the connection was closed";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = "no answer within " + std::to_string(timeout_.count()) + " ms";
            return false;
        }
        pollfd fds[2] = {{PQsocket(conn_), events, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            why = std::strerror(errno);
            return false;
        }
        if (ready > 0 && fds[0].revents != 0) return true;
    }
}

bool SiteConnection::Connect(const std::string& connection, std::string& why) {
    Close();
    // The string is expanded as the dbname keyword, so a URI serves as well;
    // the fallback name shows the station's connections in pg_stat_activity.
    const char* keywords[] = {"fallback_application_name", "dbname", nullptr};
    const char* values[] = {"tallydesk", connection.c_str(), nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (conn_ == nullptr) {
        why = "out of memory";
        return false;
    }
    if (PQstatus(conn_) == CONNECTION_BAD) {
        why = SiteMessage(PQerrorMessage(conn_));
        Close();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        const PostgresPollingStatusType polled = PQconnectPoll(conn_);
        if (polled == PGRES_POLLING_OK) break;
        if (polled == PGRES_POLLING_FAILED) {
            why = SiteMessage(PQerrorMessage(conn_));
            Close();
            return false;
        }
        if (!WaitSocket(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, why)) {
            Close();
            return false;
        }
    }
    // The server's notices ("relation already exists, skipping") are of no
    // use to an operator; libpq would print them on standard error.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Nonblocking from here on: Exec's waits are its own, with their limit.
    if (PQsetnonblocking(conn_, 1) != 0 || PQsetClientEncoding(conn_, "UTF8") != 0) {
        why = SiteMessage(PQerrorMessage(conn_));
        Close();
        return false;
    }
    const std::string limit = std::to_string(timeout_.count());
    const SiteResult session =
        Exec("SET statement_timeout = " + limit + "; SET lock_timeout = " + limit);
    if (!session.ok) {
        why = session.error;
        Close();
        return false;
    }
    return true;
}

void SiteConnection::CancelStatement() {
    PGcancel* cancel = PQgetCancel(conn_);
    if (cancel == nullptr) return;
    // libpq's cancel waits until the server has taken the request, without a
    // limit of its own (a frozen server would hold it for good). It runs on
    // a thread of its own, owning its copy of the request; the caller waits
    // for it briefly (a server that answers takes it at once; one that does
    // not has cost the caller its limit already), and not at all when the
    // connection is no longer wanted.
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto pending = std::make_shared<Pending>();
    std::thread([cancel, pending] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
        {
            std::lock_guard<std::mutex> hold(pending->lock);
            pending->finished = true;
        }
        pending->done.notify_all();
    }).detach();
    // Interrupt() has no hold on this wait: it is looked at in short steps.
    const auto deadline =
        std::chrono::steady_clock::now() + std::min(timeout_, std::chrono::milliseconds(500));
    std::unique_lock<std::mutex> hold(pending->lock);
    while (!pending->finished && !interrupted_ && std::chrono::steady_clock::now() < deadline) {
        pending->done.wait_for(hold, std::chrono::milliseconds(20));
    }
}

void SiteConnection::Fail(SiteResult& result, const std::string& why) {
    result.ok = false;
    result.rows.clear();
    result.error = why;
    // Whatever was under way is in an unknown state: a fresh connection
    // starts clean, and the server ends the old one's open transaction.
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_ACTIVE) {
        CancelStatement();
    }
    Close();
}

SiteResult SiteConnection::Exec(const std::string& sql, const std::vector<std::string>& params) {
    SiteResult result;
    if (conn_ == nullptr) {
        result.error = "not connected";
        return result;
    }
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    const int sent = params.empty()
                         ? PQsendQuery(conn_, sql.c_str())
                         : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                             nullptr, values.data(), nullptr, nullptr, 0);
    if (!sent) {
        Fail(result, SiteMessage(PQerrorMessage(conn_)));
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::string why;
    // A large statement leaves libpq's buffer in pieces, as the socket takes
    // them; the server's answers are read meanwhile, so neither side stalls.
    for (int flushed; (flushed = PQflush(conn_)) != 0;) {
        if (flushed < 0 || !WaitSocket(POLLOUT | POLLIN, deadline, why) || !PQconsumeInput(conn_)) {
            Fail(result, why.empty() ? SiteMessage(PQerrorMessage(conn_)) : why);
            return result;
        }
    }
    result.ok = true;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!WaitSocket(POLLIN, deadline, why) || !PQconsumeInput(conn_)) {
                Fail(result, why.empty() ? SiteMessage(PQerrorMessage(conn_)) : why);
                return result;
            }
        }
        PGresult* piece = PQgetResult(conn_);
        if (piece == nullptr) break;
        const ExecStatusType status = PQresultStatus(piece);
        if (status == PGRES_TUPLES_OK) {
            result.rows.clear();
            for (int row = 0; row < PQntuples(piece); ++row) {
                std::vector<std::string> line;
                for (int column = 0; column < PQnfields(piece); ++column) {
                    line.emplace_back(PQgetvalue(piece, row, column));
                }
                result.rows.push_back(std::move(line));
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && result.ok) {
            result.ok = false;
            result.error = SiteMessage(PQresultErrorMessage(piece));
        }
        PQclear(piece);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) Fail(result, result.error);
    if (!result.ok) result.rows.clear();
    return result;
}
