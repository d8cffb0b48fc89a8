/*
 * Writes an ExportTable into one worksheet through the automation wrappers. It names the sheet,
 * widens the columns, writes a styled title row merged across the columns and a bold header row,
 * puts the data from sheet row 3 on, then centres the used range. Each call goes through
 * AUTOMATION_TRY, so the first refused call's status ends the filling. The progress type and
 * CutToCharacters come from the record sheet.
 */
#include "app/output/table_sheet.h"

#include "app/output/excel_wrappers.h"
#include "automation/excel_dispids.h"

using automation::Status;
using automation::Variant;

namespace {

// The sheet's column letter of a 1-based column (the tables have a few).
std::string ColumnLetter(int column) { return std::string(1, static_cast<char>('A' + column - 1)); }

// Numbers go in as doubles so the sheet treats them as numeric cells; texts go in as strings.
Variant CellValue(const ExportCell& cell) {
    // A double holds every count a station can reach exactly.
    if (const auto* number = std::get_if<std::int64_t>(&cell))
        return Variant::R8(static_cast<double>(*number));
    return Variant::Bstr(std::get<std::string>(cell));
}

}  // namespace

Status FillTableSheet(const CWorksheet& sheet, CRange& range, const ExportTable& table,
                      const RecordSheetProgress& progress) {
    const Variant missing = Variant::Missing();
    const int columnCount = static_cast<int>(table.headings.size());
    // ColumnLetter yields a single letter, so only 1 to 26 columns (up to "Z") are written. Any
    // other count returns Ok without touching the sheet.
    if (columnCount < 1 || columnCount > 26) return Status::Ok();
    // The name is cut to 31 code points, never inside a character.
    AUTOMATION_TRY(sheet.put_Name(CutToCharacters(table.sheetName, 31)));

    CRange columns;
    AUTOMATION_TRY(sheet.get_Columns(&columns));
    for (int c = 1; c <= columnCount; ++c) {
        Variant column;
        AUTOMATION_TRY(columns.get_Item(Variant::I4(c), missing, &column));
        // The working range is re-pointed at each column in turn.
        range.AttachDispatch(column.object());
        AUTOMATION_TRY(range.put_ColumnWidth(Variant::I4(20)));
    }
    // Seven columns give "G", so the title range is A1:G1.
    const std::string last = ColumnLetter(columnCount);

    CExcelFont font;
    CInterior interior;
    AUTOMATION_TRY(sheet.get_Range(Variant::Bstr("A1"), Variant::Bstr(last + "1"), &range));
    // A single-column title has nothing to merge, so the merge is skipped.
    if (columnCount > 1) AUTOMATION_TRY(range.Merge(Variant::I4(0)));
    AUTOMATION_TRY(range.put_RowHeight(Variant::I4(24)));
    AUTOMATION_TRY(range.get_Font(&font));
    AUTOMATION_TRY(font.put_ColorIndex(Variant::I4(11)));  // navy
    AUTOMATION_TRY(font.put_Size(Variant::I4(14)));
    AUTOMATION_TRY(font.put_Bold(Variant::I4(1)));
    AUTOMATION_TRY(range.get_Interior(&interior));
    AUTOMATION_TRY(interior.put_Color(Variant::R8(52479.0)));  // FFCC00
    // The title goes into the top-left cell of the merged range.
    AUTOMATION_TRY(range.put_Item(Variant::I4(1), Variant::I4(1), Variant::Bstr(table.title)));

    AUTOMATION_TRY(sheet.get_Range(Variant::Bstr("A2"), Variant::Bstr(last + "2"), &range));
    AUTOMATION_TRY(range.put_RowHeight(Variant::I4(18)));
    AUTOMATION_TRY(range.get_Font(&font));
    AUTOMATION_TRY(font.put_Bold(Variant::I4(1)));
    AUTOMATION_TRY(range.get_Interior(&interior));
    AUTOMATION_TRY(interior.put_Color(Variant::R8(10092543.0)));  // FFFF99
    // Row 1 of the A2 range is sheet row 2.
    for (int k = 0; k < columnCount; ++k) {
        AUTOMATION_TRY(range.put_Item(Variant::I4(1), Variant::I4(k + 1),
                                      Variant::Bstr(table.headings[static_cast<std::size_t>(k)])));
    }

    AUTOMATION_TRY(sheet.get_Cells(&range));
    const std::size_t rows = table.rows.size();
    for (std::size_t i = 0; i < rows; ++i) {
        // Four rows report 25, 50, 75 and 100. Inside the loop `rows` is never zero.
        if (progress) progress(static_cast<int>(100 * (i + 1) / rows));
        const std::vector<ExportCell>& row = table.rows[i];
        // Cells beyond the headings' count are dropped, and shorter rows leave their remaining
        // cells blank.
        for (std::size_t j = 0; j < row.size() && j < table.headings.size(); ++j) {
            AUTOMATION_TRY(range.put_Item(Variant::I4(static_cast<int>(i) + 3),
                                          Variant::I4(static_cast<int>(j) + 1), CellValue(row[j])));
        }
    }

    // The used range spans the title, the headers and the rows, and `range` keeps pointing at it
    // for the caller to release.
    AUTOMATION_TRY(sheet.get_UsedRange(&range));
    AUTOMATION_TRY(range.put_HorizontalAlignment(Variant::I4(automation::excel::kAlignCenter)));
    AUTOMATION_TRY(range.put_VerticalAlignment(Variant::I4(automation::excel::kAlignCenter)));
    return Status::Ok();
}
