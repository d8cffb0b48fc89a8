#include "automation/server_questions.h"

#include <utility>

namespace automation {

namespace {

// The server runs on the thread that drives it, like everything here.
YesNoAnswerer& Installed() {
    static YesNoAnswerer answerer;
    return answerer;
}

}  // namespace

ScopedQuestionAnswerer::ScopedQuestionAnswerer(YesNoAnswerer answerer)
    : previous_(std::exchange(Installed(), std::move(answerer))) {}

ScopedQuestionAnswerer::~ScopedQuestionAnswerer() { Installed() = std::move(previous_); }

bool AskYesNo(const std::string& text, const std::string& caption) {
    const YesNoAnswerer& answerer = Installed();
    return answerer ? answerer(text, caption) : false;
}

}  // namespace automation
