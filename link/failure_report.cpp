#include "link/failure_report.h"

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

namespace tallylink {

const char kFailureCaption[] = "Application Error";

namespace {

std::atomic<FailureSink> g_testSink{nullptr};

}  // namespace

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
    } else {
        ShowFailureOnPlatform(text.c_str(), kFailureCaption);
    }
}

void ShowFailureReportSoon(const std::string& text) {
    // Only a box can block; a test sink and standard error return at once
    // and are called right here.
    if (g_testSink.load() != nullptr || !PlatformShowMayBlock()) {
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
