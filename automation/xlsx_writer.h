// Office Open XML workbooks (.xlsx), written through libxlsxwriter.
#pragma once

#include <string>

#include "automation/workbook_model.h"
#include "automation/workbook_result.h"

namespace automation {

// Writes `book` to `path`. A failure names the file and libxlsxwriter's
// reason.
WorkbookResult WriteXlsxFile(const WorkbookModel& book, const std::string& path);

}  // namespace automation
