// Test doubles for the framework's seams.
//
//   ScriptedDialogs dialogs;
//   dialogs.answers.push_back(IDNO);               // next box answers No
//   ScopedSeam<MessageBoxService> boxes(&dialogs);
//   ... dialogs.shown[0].text, .caption, .type
#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/seams.h"

class ScriptedDialogs : public MessageBoxService, public FileDialogService {
  public:
    struct ShownBox {
        std::string text;
        std::string caption;
        UINT type;
    };
    // Answers for the next message boxes, in order. With none left a box
    // answers with its first button (OK, Yes, Abort, Retry).
    std::deque<int> answers;
    std::vector<ShownBox> shown;
    // Runs while a box is "open" (after it is recorded), so a test can act
    // as if the operator did something in the meantime.
    std::function<void(const ShownBox&)> whileShown;

    // Save dialog: next answers; nullopt cancels. With none left: cancel.
    std::deque<std::optional<std::string>> savePaths;
    std::vector<SaveFileRequest> saveRequests;
    // Folder picker: next answers; nullopt cancels. With none left: cancel.
    std::deque<std::optional<std::string>> folders;
    std::vector<std::string> folderTitles;

    int Show(QWidget* owner, const std::string& text, const std::string& caption,
             UINT type) override;
    bool SaveFileName(QWidget* owner, const SaveFileRequest& request, std::string* path) override;
    bool BrowseForFolder(const std::string& title, std::string* folder) override;

    // Texts of the boxes shown so far.
    std::vector<std::string> Texts() const;
};

// A wall clock that stands still at the given time, and a monotonic clock
// that follows the real one, moved ahead by Advance, until Freeze stops it:
// a retry that is due in two seconds is then one Advance away.
class FixedClock : public Clock {
  public:
    FixedClock(int year, int month, int day, int hour, int minute, int second);
    std::tm Now() override { return now; }
    std::chrono::steady_clock::time_point Monotonic() override;
    void Advance(std::chrono::steady_clock::duration by) { ahead_ += by; }
    // From now on the monotonic time moves only by Advance.
    void Freeze();
    std::tm now{};

  private:
    std::chrono::steady_clock::duration ahead_{};
    bool frozen_ = false;
    std::chrono::steady_clock::time_point frozenAt_{};
};
