// The questions the spreadsheet server puts to the person at the screen, as
// the spreadsheet program itself does while it is driven by automation
// (before SaveAs replaces an existing file). The server has no toolkit of
// its own: the program that drives it installs an answerer for the length
// of its work. Without one every question is answered No, so nothing is
// replaced unseen.
#pragma once

#include <functional>
#include <string>

namespace automation {

// Shows text under caption with Yes and No buttons; true for Yes.
using YesNoAnswerer = std::function<bool(const std::string& text, const std::string& caption)>;

// Installs an answerer until the end of its scope; the one before comes back.
class ScopedQuestionAnswerer {
  public:
    explicit ScopedQuestionAnswerer(YesNoAnswerer answerer);
    ~ScopedQuestionAnswerer();
    ScopedQuestionAnswerer(const ScopedQuestionAnswerer&) = delete;
    ScopedQuestionAnswerer& operator=(const ScopedQuestionAnswerer&) = delete;

  private:
    YesNoAnswerer previous_;
};

// Asks through the installed answerer; false (No) when there is none.
bool AskYesNo(const std::string& text, const std::string& caption);

}  // namespace automation
