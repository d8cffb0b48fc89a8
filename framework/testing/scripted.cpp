/*
 * Test doubles that record each request and answer from queues the test fills. Show logs the box,
 * runs whileShown, then pops the next answer or falls back to the box's first button. The file
 * dialogs pop an optional path and cancel on nullopt or an empty queue. FixedClock keeps a fixed
 * wall time and a monotonic time that can be frozen and moved ahead.
 */
#include "framework/testing/scripted.h"

#include <time.h>

#include <utility>

int ScriptedDialogs::Show(QWidget*, const std::string& text, const std::string& caption,
                          UINT type) {
    // Recorded before whileShown runs, so the hook sees this box as shown.back().
    shown.push_back({text, caption, type});
    if (whileShown) whileShown(shown.back());
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
    }
}

bool ScriptedDialogs::SaveFileName(QWidget*, const SaveFileRequest& request, std::string* path) {
    saveRequests.push_back(request);
    if (savePaths.empty()) return false;
    const std::optional<std::string> answer = savePaths.front();
    savePaths.pop_front();
    if (!answer) return false;
    *path = *answer;
    return true;
}

bool ScriptedDialogs::BrowseForFolder(const std::string& title, std::string* folder) {
    folderTitles.push_back(title);
    if (folders.empty()) return false;
    const std::optional<std::string> answer = folders.front();
    folders.pop_front();
    if (!answer) return false;
    *folder = *answer;
    return true;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
    std::vector<std::string> texts;
    for (const ShownBox& b : shown) texts.push_back(b.text);
    return texts;
}

FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second) {
    now.tm_year = year - 1900;
    now.tm_mon = month - 1;
    now.tm_mday = day;
    now.tm_hour = hour;
    now.tm_min = minute;
    now.tm_sec = second;
    std::tm copy = now;
    // timegm works on a copy, so now keeps its fields as given; only weekday and year-day come
    // back.
    timegm(&copy);  // fills the day of week and of year
    now.tm_wday = copy.tm_wday;
    now.tm_yday = copy.tm_yday;
}

std::chrono::steady_clock::time_point FixedClock::Monotonic() {
    // Frozen at T with 2s of Advance, every call returns T+2s.
    return (frozen_ ? frozenAt_ : std::chrono::steady_clock::now()) + ahead_;
}

void FixedClock::Freeze() {
    // A second Freeze keeps the first frozen point.
    if (frozen_) return;
    frozenAt_ = std::chrono::steady_clock::now();
    frozen_ = true;
}
