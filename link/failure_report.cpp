#include "link/failure_report.h"

#include <atomic>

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

void ReportFailure(const char* step, int errnum, int portNumber) {
    ShowFailureReport(FormatFailureReport(step, errnum, portNumber));
}

void SetFailureSinkForTesting(FailureSink sink) { g_testSink.store(sink); }

}  // namespace tallylink
