// Office Open XML workbooks (.xlsx), written through libxlsxwriter.
#pragma once

#include <string>

#include "dispatch.h"
#include "workbook_model.h"

namespace automation {

// A cell text in the form libxlsxwriter must be handed so that a spreadsheet
// program reads back exactly the text. Such a program reads "_xHHHH_" in a
// string as the character HHHH. libxlsxwriter writes control characters
// other than tab and line feed in that form itself; this adds the rest: the
// zero byte (which would end the C string), U+FFFE and U+FFFF (which XML 1.0
// cannot carry), and the underscore of every "_xHHHH" of the text itself,
// escaped as _x005F_, so that neither the text's own "_xHHHH_" nor an
// "_xHHHH" followed by one of these escapes reads as an escape.
// libxlsxwriter counts its 32767-character limit on this form, so a text
// near the limit that needs many escapes is refused with that reason.
std::string XlsxCellText(const std::string& text);

// Writes `book` to `path`. A failure names the file and libxlsxwriter's
// reason.
Status WriteXlsxFile(const WorkbookModel& book, const std::string& path);

}  // namespace automation
