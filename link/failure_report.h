// The failure report of the serial engine: one place that turns a failed
// port step and its error code into the text operators and support know, and
// one place that decides where that text is shown. What differs per platform
// (the system's text for a code, where a report is shown without a test
// sink) lives in failure_report_posix.cpp and win32/failure_report_win32.cpp.
#pragma once

#include <string>

namespace tallylink {

// Caption of the message box that shows a report.
extern const char kFailureCaption[];

// "WARNING:  <step> Failed with the following error: \n<system text>\nPort: <n>\n"
// with the system text of errnum (an errno on POSIX, a GetLastError code on
// Windows). Built at whatever length the system text needs.
std::string FormatFailureReport(const char* step, int errnum, int portNumber);

// The system's text for an error code, the one place a code becomes text:
// strerror on POSIX, the system message table on Windows (which ends its
// texts with a line break).
std::string SystemErrorText(int errnum);

// Shows a report: through the test sink when one is installed, else where
// the platform shows it (ShowFailureOnPlatform). Blocks for as long as the
// sink does.
void ShowFailureReport(const std::string& text);

// ShowFailureReport for reports made inside an export, returning at once:
// the host's hook is called on a short-lived thread of its own, because it
// may show a modal box whose event loop runs the host's timers, and a poll
// made from there must not find this call still under way.
void ShowFailureReportSoon(const std::string& text);

// POSIX: the host program's tallylink_show_failure when it exports one, else
// standard error. Windows: a message box with the stop icon.
void ShowFailureOnPlatform(const char* text, const char* caption);
// Whether ShowFailureOnPlatform may block until someone answers it: on
// POSIX only when the host exports its hook, on Windows always.
bool PlatformShowMayBlock();

// FormatFailureReport + ShowFailureReport.
void ReportFailure(const char* step, int errnum, int portNumber);

// Test seam: a sink that receives every report instead of the host hook and
// standard error; null restores the normal route. The sink may be called
// from any thread, including the serial engine's monitor thread.
using FailureSink = void (*)(const char* text, const char* caption);
void SetFailureSinkForTesting(FailureSink sink);

}  // namespace tallylink
