// A PostgreSQL server of a test's own: initdb into a temporary folder, the
// server listening on a Unix socket in that folder only (no TCP port, so
// parallel tests never collide), stopped, started and frozen at will, and
// removed with its folder when the object goes away.
//
//   tallytest::PrivatePostgres server;
//   TALLY_SKIP_WITHOUT_POSTGRES(server);
//   const std::string site = server.FreshDatabase();   // a libpq string
//   server.Stop(); ... server.Start();
//
// PostgreSQL refuses to run as root: a test run as root starts the server
// as user nobody, in a folder handed to nobody. The server is the child of
// the process that made the object and dies with it (a test that crashes
// leaves no server behind).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tallytest {

class PrivatePostgres {
  public:
    // durable: the server syncs its writes as a production server does (the
    // benchmarks); the tests leave it off, as they never crash the machine.
    explicit PrivatePostgres(bool durable = false);
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Whether the server was made and started; why() says what failed.
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

    // The libpq connection string of a database on this server.
    std::string ConnectionString(const std::string& database = "postgres") const;
    // Creates a new, empty database and returns its connection string; ""
    // when that failed.
    std::string FreshDatabase();
    // Runs SQL on a database as the server's superuser; the first column of
    // the first row, or "" (with the error in why()) when it failed.
    std::string Query(const std::string& connection, const std::string& sql);

    // A fast shutdown (every connection is ended), waited for.
    bool Stop();
    // Starts the server again on the same data and waits until it answers.
    bool Start();
    // Stops or resumes every process of the server at once (SIGSTOP and
    // SIGCONT): a server, or a network, that no longer answers.
    void Freeze();
    void Thaw();
    bool running() const { return pid_ > 0; }

  private:
    bool Run(const std::string& program, const char* const* args, bool wait);
    bool WaitReady();
    std::vector<pid_t> Processes() const;

    TempFolder folder_;
    std::string bin_;
    bool durable_;
    bool ok_ = false;
    bool frozen_ = false;
    std::string why_;
    pid_t pid_ = -1;
    int databases_ = 0;
};

// The folder of the server's programs (initdb, postgres): $TALLY_PG_BIN when
// set, else the newest /usr/lib/postgresql/N/bin; "" when none is there.
std::string PostgresBinFolder();

}  // namespace tallytest

// Skips the rest of the test, with the reason, when no server could start.
#define TALLY_SKIP_WITHOUT_POSTGRES(server)                                      \
    do {                                                                         \
        if (!(server).ok()) GTEST_SKIP() << "no PostgreSQL: " << (server).why(); \
    } while (false)
