// Where a failure report goes on Windows, and the text of a system error
// code: the same message box and text the machine's support staff know.
#include <windows.h>

#include "link/failure_report.h"

namespace tallylink {

// The system message table's text, as FormatMessageA gives it (with its
// closing line break), so the report reads as it always has on Windows.
std::string SystemErrorText(int errnum) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(errnum), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length > 0 && text != nullptr
                             ? std::string(text, length)
                             : "Unknown error " + std::to_string(errnum) + "\r\n";
    if (text != nullptr) LocalFree(text);
    return result;
}

// No owner window: the library does not know the caller's windows. The box
// blocks the thread that hit the failure until it is dismissed.
void ShowFailureOnPlatform(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONSTOP);
}

bool PlatformShowMayBlock() { return true; }

}  // namespace tallylink
