#include "app/output/record_sheet.h"

#include <iomanip>
#include <sstream>

#include "app/output/excel_wrappers.h"
#include "app/record_book.h"
#include "automation/excel_dispids.h"
#include "automation/utf.h"

using automation::Status;
using automation::Variant;

namespace {

constexpr std::size_t kMaxSheetNameUnits = 31;
// The list's column texts are read through a buffer of 100 characters.
constexpr std::size_t kMaxHeaderCharacters = 99;

// Bytes in the UTF-8 sequence that starts with `lead` (the text is well
// formed here).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// Through a stream rather than strftime, whose format, passed in here, the
// compiler could not check; the stream needs no buffer sized in advance
// either. The formats hold only numbers, the same in every locale.
std::string FormatTime(const std::tm& time, const char* format) {
    std::ostringstream text;
    text << std::put_time(&time, format);
    return text.str();
}

}  // namespace

std::string CutToCharacters(const std::string& text, std::size_t limit) {
    const std::string clean = automation::SanitizeUtf8(text);
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < clean.size() && count < limit; ++count)
        pos += SequenceLength(static_cast<unsigned char>(clean[pos]));
    return clean.substr(0, pos);
}

std::string RecordSheetName(const std::tm& start, const std::string& operatorText) {
    // Operator texts may hold bytes that are not UTF-8; they count as one
    // replacement character each, as the server counts them.
    const std::string name =
        automation::SanitizeUtf8(FormatTime(start, "%Y%m%d %H%M%S") + "_OPERATOR_" + operatorText);
    std::string fitted;
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = SequenceLength(static_cast<unsigned char>(name[pos]));
        const std::size_t width = length == 4 ? 2 : 1;  // a surrogate pair in UTF-16
        if (units + width > kMaxSheetNameUnits) break;
        units += width;
        const char c = name[pos];
        // The characters the spreadsheet program refuses in a sheet name,
        // and those no workbook file can carry in one (control characters,
        // U+FFFE and U+FFFF): a pasted operator text must not make the
        // export fail.
        const bool unfit =
            length == 1 ? (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' ||
                           c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                        : automation::IsXmlNoncharacterAt(name, pos);
        if (unfit)
            fitted += '_';
        else
            fitted.append(name, pos, length);
        pos += length;
    }
    // The name starts with digits; only its end can be an apostrophe.
    if (!fitted.empty() && fitted.back() == '\'') fitted.back() = '_';
    return fitted;
}

Status FillRecordSheet(const CWorksheet& sheet, CRange& range, const RecordBook& book,
                       const RecordSheetTexts& texts, const RecordSheetProgress& progress) {
    const Variant missing = Variant::Missing();
    AUTOMATION_TRY(sheet.put_Name(RecordSheetName(texts.start, texts.operatorText)));

    const int rows = static_cast<int>(book.size());
    CRange columns;
    AUTOMATION_TRY(sheet.get_Columns(&columns));
    for (int c = 1; c <= RecordBook::kColumnCount; ++c) {
        Variant column;
        AUTOMATION_TRY(columns.get_Item(Variant::I4(c), missing, &column));
        range.AttachDispatch(column.object());
        AUTOMATION_TRY(range.put_ColumnWidth(Variant::I4(20)));
    }

    CExcelFont font;
    CInterior interior;
    AUTOMATION_TRY(sheet.get_Range(Variant::Bstr("A1"), Variant::Bstr("G1"), &range));
    AUTOMATION_TRY(range.Merge(Variant::I4(0)));
    AUTOMATION_TRY(range.put_RowHeight(Variant::I4(24)));
    AUTOMATION_TRY(range.get_Font(&font));
    AUTOMATION_TRY(font.put_Name(Variant::Bstr("宋体")));
    AUTOMATION_TRY(font.put_ColorIndex(Variant::I4(11)));  // navy
    AUTOMATION_TRY(font.put_Size(Variant::I4(16)));
    AUTOMATION_TRY(font.put_Bold(Variant::I4(1)));
    AUTOMATION_TRY(range.get_Interior(&interior));
    AUTOMATION_TRY(interior.put_Color(Variant::R8(52479.0)));  // FFCC00
    AUTOMATION_TRY(range.put_Item(
        Variant::I4(1), Variant::I4(1),
        Variant::Bstr(FormatTime(texts.start, "%Y-%m-%d %H:%M:%S Card Counter Record"))));

    AUTOMATION_TRY(sheet.get_Range(Variant::Bstr("A2"), Variant::Bstr("G2"), &range));
    AUTOMATION_TRY(range.put_RowHeight(Variant::I4(18)));
    AUTOMATION_TRY(range.get_Font(&font));
    AUTOMATION_TRY(font.put_Bold(Variant::I4(1)));
    AUTOMATION_TRY(range.get_Interior(&interior));
    AUTOMATION_TRY(interior.put_Color(Variant::R8(10092543.0)));  // FFFF99
    // Row 1 of this range is sheet row 2.
    for (std::size_t k = 0; k < texts.headers.size(); ++k) {
        AUTOMATION_TRY(
            range.put_Item(Variant::I4(1), Variant::I4(static_cast<int>(k) + 1),
                           Variant::Bstr(CutToCharacters(texts.headers[k], kMaxHeaderCharacters))));
    }

    AUTOMATION_TRY(sheet.get_Cells(&range));
    for (int i = 0; i < rows; ++i) {
        if (progress) progress(static_cast<int>(100LL * (static_cast<long long>(i) + 1) / rows));
        for (int j = 0; j < RecordBook::kColumnCount; ++j) {
            AUTOMATION_TRY(
                range.put_Item(Variant::I4(i + 3), Variant::I4(j + 1),
                               Variant::Bstr(book.CellText(static_cast<std::size_t>(i), j))));
        }
    }

    AUTOMATION_TRY(sheet.get_UsedRange(&range));
    AUTOMATION_TRY(range.put_HorizontalAlignment(Variant::I4(automation::excel::kAlignCenter)));
    AUTOMATION_TRY(range.put_VerticalAlignment(Variant::I4(automation::excel::kAlignCenter)));
    return Status::Ok();
}

#undef SHEET_TRY

std::string WorkbookSavePath(const std::string& chosen) {
    if (chosen.find(".xls") != std::string::npos) return chosen;
    return chosen + ".xls";
}
