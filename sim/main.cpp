// tallysim: plays the NRV7350K card counting machine on a pseudo-terminal.
//
// Records come from standard input (one quantity a line), from --auto, or
// from a --script file. Every command the machine takes is logged on
// standard output, one line each.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "sim/machine.h"
#include "sim/pty_machine.h"

namespace {

// Serialises every output line, whether it comes from the input thread, the script thread, the
// machine's log or main itself, so two lines never run into each other.
std::mutex g_outputLock;

// The lock covers the text and its newline together. The flush after each line lets a program
// reading the pipe see each command as soon as it is logged.
void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Printed to standard output by --help, and to standard error after an unknown option.
const char kUsage[] =
    "usage: tallysim [options]\n"
    "Plays the NRV7350K card counter on a pseudo-terminal and registers it in the\n"
    "port directory. Type a quantity and Enter to store a count record.\n"
    "\n"
    "  --com N            port number in the friendly name (default 7)\n"
    "  --name TEXT        friendly name instead of \"NRV7350K Card Counter (COM<N>)\"\n"
    "  --port-dir DIR     port directory (default: $TALLYLINK_PORT_DIR, else\n"
    "                     $XDG_RUNTIME_DIR/tallylink/ports, else /tmp/tallylink-<uid>/ports)\n"
    "  --auto MS          store a random record (1..200 cards) every MS milliseconds\n"
    "  --auto-between MIN MAX\n"
    "                     store a record at uniformly random intervals of MIN to MAX ms\n"
    "  --sequence         automatic records count 1, 2, 3 ... instead of random quantities\n"
    "  --seed S           seed of the random quantities (default 1)\n"
    "  --records N        start with N random records stored\n"
    "  --script FILE      store records from FILE: a quantity per line, \"wait MS\"\n"
    "                     lines pause, \"#\" starts a comment\n"
    "  --pace             send reply bytes at the pace of a 115200-baud line\n"
    "faults:\n"
    "  --silent           never answer\n"
    "  --split            send each reply in two bursts 250 ms apart\n"
    "  --junk             send junk bytes before each reply\n"
    "  --bad-close        end each reply with a wrong closing byte\n"
    "  --short-pages [K]  record pages of K values instead of 55 (default 50)\n"
    "  --vanish-after N   close the port after the N-th record page reply\n"
    "  --return-after MS  after vanishing, come back after MS milliseconds\n"
    "  --late MS          answer every command MS milliseconds after it came, in order\n"
    "  --drop K           never answer every K-th state or page command\n"
    "On exit a SUMMARY line tells what was stored, paged and cleared, and how many\n"
    "records were cleared without ever being sent (lost).\n";

// Accepts only a whole decimal number within low..high. Null or empty text, trailing characters
// ("12x"), overflow (errno set by strtol) and out-of-range values all return false and leave
// *value untouched. For example, "-3" parses but fails a low of 0.
bool ParseInt(const char* text, long low, long high, long* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// A quantity line: digits with optional blanks around; false for anything else.
bool ParseQuantity(const std::string& line, unsigned* quantity) {
    // Exactly one word is allowed: reading a second word into extra makes "12 13" fail, while " 12
    // " passes. The 0..65535 range refuses "70000".
    std::istringstream in(line);
    std::string word, extra;
    if (!(in >> word) || (in >> extra)) return false;
    long v;
    if (!ParseInt(word.c_str(), 0, 65535, &v)) return false;
    *quantity = static_cast<unsigned>(v);
    return true;
}

// A refused record is reported as FULL with the machine's capacity. Otherwise the line gives the
// quantity and the count held after adding it.
void Store(tallysim::Machine& machine, unsigned quantity) {
    if (machine.AddRecord(quantity)) {
        Say("RECORD " + std::to_string(quantity) +
            " stored=" + std::to_string(machine.RecordCount()));
    } else {
        Say("FULL: the machine holds " + std::to_string(tallysim::Machine::kMaxRecords) +
            " records");
    }
}

void RunScript(tallysim::Machine& machine, const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        long ms;
        std::string arg, extra;
        unsigned quantity;
        // "wait" needs exactly one argument from 0 to 86400000. A malformed wait such as "wait 5
        // 6" falls through to ParseQuantity, which refuses it, so it is reported as skipped.
        if (first == "wait" && (words >> arg) && !(words >> extra) &&
            ParseInt(arg.c_str(), 0, 86400000, &ms)) {
            // Only this thread sleeps; the port keeps answering and standard input keeps storing
            // records meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (ParseQuantity(line, &quantity)) {
            Store(machine, quantity);
        } else {
            Say("SCRIPT " + path + ":" + std::to_string(number) + ": not a quantity, line skipped");
        }
    }
}

// Runs until end of input. The thread then ends, but the simulator goes on until a stop signal
// arrives.
void ReadStandardInput(tallysim::Machine& machine) {
    std::string line;
    while (std::getline(std::cin, line)) {
        unsigned quantity;
        // "\r" is counted as blank, so a CRLF line holding nothing else is ignored without a
        // complaint.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (ParseQuantity(line, &quantity)) {
            Store(machine, quantity);
        } else {
            Say("? type a quantity from 0 to 65535");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    tallysim::Faults faults;
    tallysim::PtyOptions options;
    std::string script;
    long preload = 0;

    // Options are taken left to right, so a repeated option overrides the earlier one.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long v = 0;
        // On success the value is consumed by advancing i. On failure the program exits with
        // status 2, naming the option and its range.
        auto number = [&](long low, long high) {
            if (!ParseInt(next, low, high, &v)) {
                std::fprintf(stderr, "tallysim: %s needs a number from %ld to %ld\n", arg.c_str(),
                             low, high);
                std::exit(2);
            }
            ++i;
            return v;
        };
        // Whatever argument follows is taken as the value, even one beginning with "--".
        auto text = [&]() {
            if (next == nullptr) {
                std::fprintf(stderr, "tallysim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            ++i;
            return std::string(next);
        };
        if (arg == "--com") {
            options.com = static_cast<int>(number(1, 99));
        } else if (arg == "--name") {
            options.friendlyName = text();
        } else if (arg == "--port-dir") {
            options.portDir = text();
        } else if (arg == "--auto") {
            options.autoMs = static_cast<int>(number(1, 86400000));
        } else if (arg == "--auto-between") {
            // Both arguments must exist (i + 2 < argc), and MAX is parsed with MIN as its lower
            // bound. So "--auto-between 500 100" is refused.
            long low = 0, high = 0;
            if (i + 2 >= argc || !ParseInt(argv[i + 1], 1, 86400000, &low) ||
                !ParseInt(argv[i + 2], low, 86400000, &high)) {
                std::fprintf(stderr,
                             "tallysim: --auto-between needs MIN and MAX, 1 <= MIN <= MAX\n");
                return 2;
            }
            options.autoMinMs = static_cast<int>(low);
            options.autoMaxMs = static_cast<int>(high);
            i += 2;
        } else if (arg == "--sequence") {
            options.sequence = true;
        } else if (arg == "--late") {
            faults.lateMs = static_cast<int>(number(1, 600000));
        } else if (arg == "--drop") {
            faults.dropEvery = static_cast<unsigned>(number(1, 1000000));
        } else if (arg == "--seed") {
            options.seed = static_cast<uint32_t>(number(0, 4294967295L));
        } else if (arg == "--records") {
            // Up to 65535 may be asked for here. The RECORDS line printed after start-up reports
            // how many the machine actually holds.
            preload = number(0, 65535);
        } else if (arg == "--script") {
            script = text();
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--silent") {
            faults.silent = true;
        } else if (arg == "--split") {
            faults.split = true;
        } else if (arg == "--junk") {
            faults.junk = true;
        } else if (arg == "--bad-close") {
            faults.badClose = true;
        } else if (arg == "--short-pages") {
            faults.pageSize = 50;
            if (next != nullptr && ParseInt(next, 1, 54, &v)) {
                faults.pageSize = static_cast<unsigned>(v);
                ++i;
            }
        } else if (arg == "--vanish-after") {
            faults.vanishAfterPages = static_cast<int>(number(0, 1000000));
        } else if (arg == "--return-after") {
            options.returnAfterMs = static_cast<int>(number(1, 86400000));
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tallysim: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Checked before anything is registered, so an unreadable script ends with status 1 without
    // leaving a port entry behind.
    if (!script.empty() && access(script.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "tallysim: cannot read %s: %s\n", script.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // Signals are taken by the main thread alone, so the port entry is
    // removed however the simulator is asked to end.
    sigset_t stopSignals;
    // The mask is set before any thread is created, so every later thread inherits it and only the
    // sigwait below receives these signals.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write nobody can read returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    tallysim::Machine machine(faults);
    {
        // This generator uses the same seed and the same 1..200 range as the one the port thread
        // creates for automatic records. Both therefore start from the same quantity sequence.
        std::mt19937 random(options.seed);
        std::uniform_int_distribution<unsigned> quantity(1, 200);
        for (long n = 0; n < preload; ++n) machine.AddRecord(quantity(random));
    }
    // Attached only after the preload, so those records are summed up in a single RECORDS line
    // rather than logged one by one.
    machine.SetLog(Say);

    tallysim::PtyMachine port(machine, options);
    std::string error;
    // Start creates and checks the port directory, opens the pseudo-terminal and registers its
    // link. Any failure exits with status 1 before input is read.
    if (!port.Start(&error)) {
        std::fprintf(stderr, "tallysim: %s\n", error.c_str());
        return 1;
    }
    Say("device: " + port.DevicePath());
    Say("name: " + port.FriendlyName());
    Say("link: " + port.LinkPath());
    if (preload > 0) Say("RECORDS stored=" + std::to_string(machine.RecordCount()));

    // The detached threads keep a reference to machine, which stays alive until _Exit, so it is
    // never destroyed under them.
    std::thread(ReadStandardInput, std::ref(machine)).detach();
    if (!script.empty()) std::thread(RunScript, std::ref(machine), script).detach();

    int signalNumber = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives; which of them came is not used.
    sigwait(&stopSignals, &signalNumber);
    // The port thread is joined and the link removed before the summary, so port traffic no longer
    // changes the counters it prints.
    port.Stop();
    const tallysim::Counters c = machine.GetCounters();
    // lost comes from clearedUnsent and held is what the machine still keeps, so stored records
    // can be followed through to paged, cleared or held.
    Say("SUMMARY stored=" + std::to_string(c.storedRecords) +
        " paged=" + std::to_string(c.pagedValues) + " cleared=" + std::to_string(c.clearedRecords) +
        " lost=" + std::to_string(c.clearedUnsent) +
        " held=" + std::to_string(machine.RecordCount()) + " states=" + std::to_string(c.states) +
        " pages=" + std::to_string(c.pages) + " clears=" + std::to_string(c.clears) +
        " dropped=" + std::to_string(c.dropped));
    Say("STOPPED");
    // The input thread may still wait for a line; end without joining it.
    std::_Exit(0);
}
