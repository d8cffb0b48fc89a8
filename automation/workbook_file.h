// Saving a workbook model to a file in the format its name asks for.
#pragma once

#include <string>

#include "automation/workbook_model.h"
#include "automation/workbook_result.h"

namespace automation {

enum class WorkbookFileFormat {
    Biff8,  // Excel 97-2003 workbook (.xls), written by biff8_writer
    Xlsx,   // Office Open XML workbook, written through libxlsxwriter
};

// Xlsx for a name ending in ".xlsx" (in any case), Biff8 for anything else.
WorkbookFileFormat FileFormatForName(const std::string& path);

// Writes `book` to `path` in `format`, through a file of its own renamed
// over `path` when whole; a failure names the file and the cause and leaves
// whatever stood under `path` untouched.
WorkbookResult SaveWorkbookFile(const WorkbookModel& book, const std::string& path,
                                WorkbookFileFormat format);

}  // namespace automation
