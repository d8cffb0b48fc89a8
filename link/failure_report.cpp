#include "link/failure_report.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "link/tallylink.h"

// The host's hook is optional: a weak reference stays null unless the
// program that loaded us exports the symbol.
extern "C" void tallylink_show_failure(const char* text, const char* caption) __attribute__((weak));

namespace tallylink {

const char kFailureCaption[] = "Application Error";

namespace {

std::atomic<FailureSink> g_testSink{nullptr};

// strerror_r comes in two flavours; these overloads accept either result.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(int errnum) {
    char buffer[256] = {};
    return ErrorText(strerror_r(errnum, buffer, sizeof buffer), buffer);
}

std::string FormatFailureReport(const char* step, int errnum, int portNumber) {
    std::string text = "WARNING:  ";
    text += step;
    text += " Failed with the following error: \n";
    text += SystemErrorText(errnum);
    text += "\nPort: ";
    text += std::to_string(portNumber);
    text += "\n";
    return text;
}

void ShowFailureReport(const std::string& text) {
    if (FailureSink sink = g_testSink.load()) {
        sink(text.c_str(), kFailureCaption);
    } else if (tallylink_show_failure != nullptr) {
        tallylink_show_failure(text.c_str(), kFailureCaption);
    } else {
        std::fprintf(stderr, "%s: %s", kFailureCaption, text.c_str());
        std::fflush(stderr);
    }
}

void ShowFailureReportSoon(const std::string& text) {
    // Only the host's hook can open a box; a test sink and standard error
    // return at once and are called right here.
    if (g_testSink.load() != nullptr || tallylink_show_failure == nullptr) {
        ShowFailureReport(text);
        return;
    }
    // Detached: the host may keep its box open for as long as it likes. The
    // library is never unloaded while its host runs (tallydesk links it), and
    // a process that ends meanwhile simply ends the thread.
    try {
        std::thread([text] { ShowFailureReport(text); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: standard error never blocks.
        std::fprintf(stderr, "%s: %s", kFailureCaption, text.c_str());
        std::fflush(stderr);
    }
}

void ReportFailure(const char* step, int errnum, int portNumber) {
    ShowFailureReport(FormatFailureReport(step, errnum, portNumber));
}

void SetFailureSinkForTesting(FailureSink sink) { g_testSink.store(sink); }

}  // namespace tallylink
