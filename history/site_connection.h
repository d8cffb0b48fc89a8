// One connection to the site's PostgreSQL server through libpq, used by one
// thread. Every wait (connecting, sending, waiting for the answer) has a
// limit and can be cut short from another thread by Interrupt(): a server
// that stops answering, or a network cut, never holds the caller longer
// than the limit, and a program that closes never waits for the site.
#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// What a statement gave: its rows as text (NULL as ""), or why it failed.
struct SiteResult {
    bool ok = false;
    std::string error;
    std::vector<std::vector<std::string>> rows;

    // The first column of the first row; fallback when there is none.
    std::string Value(const std::string& fallback = std::string()) const;
};

class SiteConnection {
  public:
    SiteConnection();
    ~SiteConnection();
    SiteConnection(const SiteConnection&) = delete;
    SiteConnection& operator=(const SiteConnection&) = delete;

    // How long one connect or one statement may take before it counts as
    // failed: the statement is cancelled on the server and the connection
    // closed. The session tells the server the same limit, for statements
    // and for waits on locks, so the server ends a statement of a
    // connection the station gave up on even where the cancel is lost.
    void SetTimeout(std::chrono::milliseconds limit) { timeout_ = limit; }

    // Connects with a libpq connection string or URI (a password comes
    // from ~/.pgpass or PGPASSFILE, never from the string's source file).
    // False with the reason in why.
    bool Connect(const std::string& connection, std::string& why);
    bool connected() const { return conn_ != nullptr; }
    void Close();

    // Runs SQL: with parameters one statement, their values as text;
    // without, any number of statements (the last one's rows come back).
    // A connection that failed on the way is closed, so the next attempt
    // starts with Connect.
    SiteResult Exec(const std::string& sql, const std::vector<std::string>& params = {});

    // From any thread: every wait in progress or to come returns at once,
    // failed. For a connection that is no longer wanted.
    void Interrupt();
    bool interrupted() const { return interrupted_; }

  private:
    // Waits until the socket is ready for events; false on the time limit
    // or an interruption, with the reason in why.
    bool WaitSocket(short events, std::chrono::steady_clock::time_point deadline, std::string& why);
    void Fail(SiteResult& result, const std::string& why);
    // Asks the server to end the statement under way (a connection closed
    // while its statement waits for a lock would stay on the server, taking
    // a connection slot, until the lock is released).
    void CancelStatement();

    PGconn* conn_ = nullptr;
    int wake_ = -1;  // an eventfd Interrupt makes readable
    std::atomic<bool> interrupted_{false};
    std::chrono::milliseconds timeout_{10000};
};

// Whether a connection string (or URI) carries a password itself, which
// belongs in ~/.pgpass or PGPASSFILE instead of a settings file others may
// read. False for a string libpq cannot read.
bool SiteStringHoldsPassword(const std::string& connection);

// The message libpq gives, on one line (its messages end in a newline and
// may run over several).
std::string SiteMessage(const char* text);
