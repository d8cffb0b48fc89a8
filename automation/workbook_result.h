// How a workbook operation ended: done, or refused with a text for the
// operator. The workbook library knows nothing of automation; the server
// turns a refusal into its own result code.
#pragma once

#include <string>
#include <utility>

namespace automation {

struct WorkbookResult {
    std::string message;  // why it failed; empty when it succeeded

    bool ok() const { return message.empty(); }
    static WorkbookResult Ok() { return WorkbookResult{}; }
    static WorkbookResult Failed(std::string why) { return WorkbookResult{std::move(why)}; }
};

}  // namespace automation
