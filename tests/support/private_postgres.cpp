#include "tests/support/private_postgres.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "tests/support/wait_until.h"

namespace tallytest {

namespace {

constexpr uid_t kNobody = 65534;
const char kSuperuser[] = "tally";
const char kPort[] = "5432";

bool AsRoot() { return geteuid() == 0; }

// Waits for a child; false when it did not end within limit.
bool Reap(pid_t pid, int& status, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit,
                     std::chrono::milliseconds(10));
}

}  // namespace

std::string PostgresBinFolder() {
    if (const char* bin = getenv("TALLY_PG_BIN")) return bin;
    std::string best;
    int bestVersion = -1;
    if (DIR* dir = opendir("/usr/lib/postgresql")) {
        while (dirent* entry = readdir(dir)) {
            const int version = std::atoi(entry->d_name);
            const std::string bin = std::string("/usr/lib/postgresql/") + entry->d_name + "/bin";
            if (version > bestVersion && access((bin + "/postgres").c_str(), X_OK) == 0) {
                bestVersion = version;
                best = bin;
            }
        }
        closedir(dir);
    }
    return best;
}

PrivatePostgres::PrivatePostgres(bool durable)
    : folder_("tallypg", "/tmp"), bin_(PostgresBinFolder()), durable_(durable) {
    if (bin_.empty()) {
        why_ = "no server programs in /usr/lib/postgresql/*/bin (scripts/bootstrap installs them)";
        return;
    }
    // The server's user must own its data folder and reach the socket's.
    if (AsRoot() && chown(folder_.path().c_str(), kNobody, kNobody) != 0) {
        why_ = "cannot hand " + folder_.path() + " to user nobody";
        return;
    }
    const std::string data = folder_ / "data";
    const char* initdb[] = {"initdb",   "-D",           data.c_str(), "-U",
                            kSuperuser, "--auth=trust", "--no-sync",  "-E",
                            "UTF8",     "--locale=C",   nullptr};
    if (!Run(bin_ + "/initdb", initdb, true)) {
        why_ = "initdb failed: " + ReadBytes(folder_ / "server.log");
        return;
    }
    ok_ = Start();
}

PrivatePostgres::~PrivatePostgres() {
    if (pid_ > 0) {
        Thaw();
        if (!Stop()) {
            kill(-pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
}

// Runs a server program as the server's user, its output appended to
// server.log; waits for it to end when wait is set (true when it exited 0),
// else leaves it running as pid_.
bool PrivatePostgres::Run(const std::string& program, const char* const* args, bool wait) {
    const std::string log = folder_ / "server.log";
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0) return false;
    if (AsRoot() && fchown(out, kNobody, kNobody) != 0) {
        close(out);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so Freeze reaches the server's every process.
        setpgid(0, 0);
        if (AsRoot() &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(90);
        }
        // Set after the user change, which would clear it: the server ends
        // (immediate shutdown) when the test process does, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (getppid() != parent) _exit(92);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(program.c_str(), const_cast<char* const*>(args));
        _exit(91);
    }
    close(out);
    if (pid < 0) return false;
    if (!wait) {
        pid_ = pid;
        return true;
    }
    int status = 0;
    return Reap(pid, status, std::chrono::seconds(120)) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool PrivatePostgres::Start() {
    if (pid_ > 0) return true;
    const std::string data = folder_ / "data";
    const std::string fsync = durable_ ? "fsync=on" : "fsync=off";
    // Tests run in parallel, each suite with a server: a small cache each.
    const std::string buffers = durable_ ? "shared_buffers=128MB" : "shared_buffers=16MB";
    // clang-format off
    const char* postgres[] = {"postgres", "-D", data.c_str(), "-k", folder_.path().c_str(),
                              "-p", kPort, "-c", "listen_addresses=", "-c", fsync.c_str(),
                              "-c", "max_connections=60", "-c", buffers.c_str(), nullptr};
    // clang-format on
    if (!Run(bin_ + "/postgres", postgres, false)) {
        why_ = "cannot start postgres";
        return false;
    }
    if (!WaitReady()) {
        why_ = "postgres did not answer: " + ReadBytes(folder_ / "server.log");
        Stop();
        return false;
    }
    return true;
}

bool PrivatePostgres::WaitReady() {
    const std::string connection = ConnectionString();
    return WaitUntil(
               [&] {
                   int status = 0;
                   if (waitpid(pid_, &status, WNOHANG) == pid_) {
                       pid_ = -1;
                       return true;
                   }
                   return PQping(connection.c_str()) == PQPING_OK;
               },
               std::chrono::seconds(60), std::chrono::milliseconds(20)) &&
           pid_ > 0;
}

bool PrivatePostgres::Stop() {
    if (pid_ <= 0) return true;
    Thaw();
    kill(pid_, SIGINT);  // fast shutdown
    int status = 0;
    if (!Reap(pid_, status, std::chrono::seconds(60))) return false;
    pid_ = -1;
    return true;
}

// The server and the processes it started: each backend makes a session
// of its own, so the server's process group does not reach them.
std::vector<pid_t> PrivatePostgres::Processes() const {
    std::vector<pid_t> found{pid_};
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            const std::string stat = ReadBytes(std::string("/proc/") + entry->d_name + "/stat");
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            const pid_t parent = std::atoi(stat.c_str() + close + 4);
            if (parent == pid_) found.push_back(pid);
        }
        closedir(proc);
    }
    return found;
}

void PrivatePostgres::Freeze() {
    if (pid_ > 0 && !frozen_) {
        kill(pid_, SIGSTOP);  // first, so it starts no process meanwhile
        for (const pid_t pid : Processes()) kill(pid, SIGSTOP);
        frozen_ = true;
    }
}

void PrivatePostgres::Thaw() {
    if (pid_ > 0 && frozen_) {
        for (const pid_t pid : Processes()) kill(pid, SIGCONT);
        frozen_ = false;
    }
}

std::string PrivatePostgres::ConnectionString(const std::string& database) const {
    return "host=" + folder_.path() + " port=" + kPort + " user=" + kSuperuser +
           " dbname=" + database;
}

std::string PrivatePostgres::Query(const std::string& connection, const std::string& sql) {
    PGconn* conn = PQconnectdb(connection.c_str());
    std::string value;
    if (PQstatus(conn) != CONNECTION_OK) {
        why_ = PQerrorMessage(conn);
        PQfinish(conn);
        return value;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        why_ = PQresultErrorMessage(result);
    } else if (PQntuples(result) > 0 && PQnfields(result) > 0) {
        value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
    PQfinish(conn);
    return value;
}

std::string PrivatePostgres::FreshDatabase() {
    const std::string name = "site" + std::to_string(++databases_);
    const std::string before = why_;
    why_.clear();
    Query(ConnectionString(), "CREATE DATABASE " + name);
    if (!why_.empty()) return std::string();
    why_ = before;
    return ConnectionString(name);
}

}  // namespace tallytest
