// Where a failure report goes on POSIX systems, and the text of an errno.
#include <cstdio>
#include <cstring>

#include "link/failure_report.h"
#include "link/tallylink.h"

// The host's hook is optional: a weak reference stays null unless the
// program that loaded us exports the symbol.
extern "C" void tallylink_show_failure(const char* text, const char* caption) __attribute__((weak));

namespace tallylink {

namespace {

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

void ShowFailureOnPlatform(const char* text, const char* caption) {
    if (tallylink_show_failure != nullptr) {
        tallylink_show_failure(text, caption);
    } else {
        std::fprintf(stderr, "%s: %s", caption, text);
        std::fflush(stderr);
    }
}

bool PlatformShowMayBlock() { return tallylink_show_failure != nullptr; }

}  // namespace tallylink
