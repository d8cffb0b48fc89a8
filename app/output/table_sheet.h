// The History window's workbook sheet: an export table (app/output/
// export_table.h) written through the spreadsheet server's automation
// calls, with the record sheet's look: the title merged over the columns,
// the header row, then the rows, numbers as numbers. No Qt, no window.
#pragma once

#include "app/output/export_table.h"
#include "app/output/record_sheet.h"

// Names the sheet, sets the column widths, writes the title row, the header
// row and the rows (from sheet row 3), then centres the used range. `range`
// is the working range, as for FillRecordSheet. Returns the first refused
// call's status.
automation::Status FillTableSheet(const CWorksheet& sheet, CRange& range, const ExportTable& table,
                                  const RecordSheetProgress& progress);
