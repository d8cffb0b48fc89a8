#include "automation/biff8_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "automation/biff8_records.h"
#include "automation/compound_file.h"
#include "automation/palette.h"
#include "automation/utf.h"

namespace automation {

namespace {

using namespace biff8;

// One COLINFO per run of neighbouring columns of equal width and format:
// columns of a width or a format of their own, and with a changed standard
// width every column. Columns past IV do not exist in this format; their
// widths and formats are left out (their cells are refused before).
void WriteColInfos(RecordStream& s, const SheetModel& sheet) {
    const bool standardChanged = std::fabs(sheet.standardWidth - 8.43) > 1e-9;
    struct Run {
        std::int32_t first = -1, last = -1;
        std::uint16_t units = 0, xf = 0;
    } run;
    for (std::int32_t col = 0; col < kBiff8Columns; ++col) {
        auto width = sheet.columnWidths.find(col);
        auto format = sheet.columnFormats.find(col);
        const bool own = width != sheet.columnWidths.end() || format != sheet.columnFormats.end();
        if (!own && !standardChanged) continue;
        const std::uint16_t units = ColumnWidthUnits(
            width != sheet.columnWidths.end() ? width->second : sheet.standardWidth);
        const auto xf = static_cast<std::uint16_t>(
            kFirstCellXf + (format != sheet.columnFormats.end() ? format->second : 0));
        if (run.first >= 0 && col == run.last + 1 && units == run.units && xf == run.xf) {
            run.last = col;
            continue;
        }
        if (run.first >= 0) WriteColInfo(s, run.first, run.last, run.units, run.xf);
        run = Run{col, col, units, xf};
    }
    if (run.first >= 0) WriteColInfo(s, run.first, run.last, run.units, run.xf);
}

void WriteCell(RecordStream& s, std::int32_t row, std::int32_t col, const Cell& cell,
               const SharedStrings& sst) {
    const auto xf = static_cast<std::uint16_t>(kFirstCellXf + cell.format);
    switch (cell.kind) {
        case CellKind::Text:
            WriteLabelSst(s, row, col, xf, sst.Index(cell.text));
            break;
        case CellKind::Number:
            WriteNumber(s, row, col, xf, cell.number);
            break;
        case CellKind::Boolean:
            WriteBoolErr(s, row, col, xf, cell.number != 0);
            break;
        case CellKind::Blank:
            WriteBlank(s, row, col, xf);
            break;
    }
}

struct RowSpan {
    std::int32_t first = 0;
    std::int32_t end = 0;  // last column + 1; 0 for a row of height only
};

// Every row that needs a ROW record, in order: those with cells and those
// of a height or format of their own. A sorted vector rather than a map: a
// big sheet has tens of thousands of rows.
using RowSpans = std::vector<std::pair<std::int32_t, RowSpan>>;

RowSpans CollectRows(const SheetModel& sheet) {
    RowSpans rows;
    for (const auto& entry : sheet.cells) {  // row-major
        const std::int32_t row = SheetModel::RowOf(entry.first);
        const std::int32_t col = SheetModel::ColumnOf(entry.first);
        if (rows.empty() || rows.back().first != row) {
            rows.emplace_back(row, RowSpan{col, col + 1});
        } else {
            rows.back().second.first = std::min(rows.back().second.first, col);
            rows.back().second.end = std::max(rows.back().second.end, col + 1);
        }
    }
    // Rows of a height or format of their own and no cells (those beyond
    // the format's last row are left out, as their cells are refused).
    const auto withCells = static_cast<std::ptrdiff_t>(rows.size());
    const auto addBare = [&rows, withCells](std::int32_t row) {
        const auto end = rows.begin() + withCells;
        const auto at = std::lower_bound(
            rows.begin(), end, row,
            [](const RowSpans::value_type& e, std::int32_t r) { return e.first < r; });
        if (row < kBiff8Rows && (at == end || at->first != row)) rows.emplace_back(row, RowSpan{});
    };
    for (const auto& entry : sheet.rowHeights) addBare(entry.first);
    for (const auto& entry : sheet.rowFormats) addBare(entry.first);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A row with a height and a format of its own is in both maps.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               rows.end());
    return rows;
}

std::size_t CountRowBlocks(const RowSpans& rows) {
    std::size_t blocks = 0;
    std::int32_t last = -1;
    for (const auto& entry : rows) {
        if (entry.first / 32 != last) {
            ++blocks;
            last = entry.first / 32;
        }
    }
    return blocks;
}

void PatchIndex(RecordStream& s, std::size_t body, std::size_t defColWidth,
                const std::vector<std::size_t>& dbCells) {
    s.Patch32(body + 12, static_cast<std::uint32_t>(defColWidth));
    for (std::size_t i = 0; i < dbCells.size(); ++i) {
        s.Patch32(body + 16 + 4 * i, static_cast<std::uint32_t>(dbCells[i]));
    }
}

// Rows in blocks of 32 as the spreadsheet program lays them out: the
// block's ROW records, its cells, then a DBCELL. Returns where each DBCELL
// went, for the INDEX.
std::vector<std::size_t> WriteCellTable(RecordStream& s, const SheetModel& sheet,
                                        const RowSpans& rows, const SharedStrings& sst) {
    std::vector<std::size_t> dbCells;
    auto rowIt = rows.begin();
    auto cellIt = sheet.cells.begin();
    while (rowIt != rows.end()) {
        const std::int32_t block = rowIt->first / 32;
        const std::size_t firstRow = s.Position();
        std::vector<std::int32_t> blockRows;
        for (; rowIt != rows.end() && rowIt->first / 32 == block; ++rowIt) {
            WriteRow(s, sheet, rowIt->first, rowIt->second.first, rowIt->second.end);
            blockRows.push_back(rowIt->first);
        }
        const std::size_t firstRowEnd = firstRow + 20;  // a ROW record is 4 + 16 bytes
        std::vector<std::size_t> rowCellStarts;
        for (std::int32_t row : blockRows) {
            rowCellStarts.push_back(s.Position());
            for (; cellIt != sheet.cells.end() && SheetModel::RowOf(cellIt->first) == row;
                 ++cellIt) {
                WriteCell(s, row, SheetModel::ColumnOf(cellIt->first), cellIt->second, sst);
            }
        }
        dbCells.push_back(s.Position());
        WriteDbCell(s, firstRow, firstRowEnd, rowCellStarts);
    }
    return dbCells;
}

void WriteWorksheet(RecordStream& s, const SheetModel& sheet, bool active,
                    const SharedStrings& sst) {
    const RowSpans rows = CollectRows(sheet);
    WriteBof(s, 0x0010);
    const std::size_t index = WriteIndex(s, sheet, CountRowBlocks(rows));
    WriteDefaultRowHeight(s, sheet);
    const std::size_t defColWidth = s.Position();
    WriteDefColWidth(s);
    WriteColInfos(s, sheet);
    WriteDimensions(s, sheet);
    PatchIndex(s, index, defColWidth, WriteCellTable(s, sheet, rows, sst));
    WriteWindow2(s, active);
    WriteMergedCells(s, sheet.merges);
    WriteEof(s);
}

// ------------------------------------------------------------ checks

std::string SheetProblem(const SheetModel& sheet) {
    const auto where = [&sheet](const std::string& what) {
        return "Sheet \"" + sheet.name + "\" has " + what +
               " beyond row 65536 or column IV, more than an Excel 97-2003 workbook holds; "
               "save it as .xlsx instead.";
    };
    for (const auto& entry : sheet.cells) {
        if (SheetModel::RowOf(entry.first) >= kBiff8Rows ||
            SheetModel::ColumnOf(entry.first) >= kBiff8Columns) {
            return where("cell " + RectAddress(CellRect{SheetModel::RowOf(entry.first),
                                                        SheetModel::ColumnOf(entry.first),
                                                        SheetModel::RowOf(entry.first),
                                                        SheetModel::ColumnOf(entry.first)}));
        }
    }
    for (const CellRect& m : sheet.merges) {
        if (m.bottom >= kBiff8Rows || m.right >= kBiff8Columns)
            return where("merged cells " + RectAddress(m));
    }
    return std::string();
}

}  // namespace

std::uint16_t ColumnWidthUnits(double characters) {
    constexpr double kDigitPixels = 7;
    constexpr double kPaddingPixels = 5;
    if (characters <= 0) return 0;
    const double pixels = std::floor(characters * kDigitPixels + 0.5) + kPaddingPixels;
    return static_cast<std::uint16_t>(std::min(65535.0, std::floor(pixels / kDigitPixels * 256)));
}

namespace {

constexpr const char* kWorkbookStream = "Workbook";

// Why the workbook cannot be an Excel 97-2003 file; empty when it can.
std::string Biff8Problem(const WorkbookModel& book) {
    if (book.sheets.empty()) return "The workbook has no sheet.";
    if (kFirstCellXf + book.FormatCount() > kMaxXfs) {
        return "The workbook uses " + std::to_string(book.FormatCount()) +
               " different cell formats, more than an Excel 97-2003 workbook holds.";
    }
    for (const auto& sheet : book.sheets) {
        std::string problem = SheetProblem(*sheet);
        if (!problem.empty()) return problem;
    }
    return std::string();
}

// The "Workbook" stream of a workbook Biff8Problem passed.
void WriteWorkbookStream(RecordStream& s, const WorkbookModel& book) {
    // Fonts: records 0-3 are the standard font; the format has no font 4,
    // so the record after them is font 5.
    const FontDesc standard{u"Arial", kStandardFontTwips, false, kColorAutomatic};
    std::vector<FontDesc> fonts(4, standard);
    std::map<FontDesc, std::uint16_t> fontIndex{{standard, 0}};
    std::vector<XfDesc> cellXfs;
    for (std::size_t i = 0; i < book.FormatCount(); ++i) {
        const CellFormat& f = book.Format(static_cast<std::uint32_t>(i));
        FontDesc font{f.fontName.empty() ? standard.name : Utf8ToUtf16(f.fontName),
                      f.fontSize > 0 ? static_cast<std::uint16_t>(std::lround(f.fontSize * 20))
                                     : kStandardFontTwips,
                      f.bold,
                      f.fontColorIndex > 0
                          ? static_cast<std::uint16_t>(f.fontColorIndex + kPaletteFileBase - 1)
                          : kColorAutomatic};
        auto found = fontIndex.find(font);
        if (found == fontIndex.end()) {
            fonts.push_back(font);
            found =
                fontIndex.emplace(font, static_cast<std::uint16_t>(fonts.size())).first;  // skips 4
        }
        XfDesc xf;
        xf.font = found->second;
        xf.hAlign = static_cast<std::uint8_t>(f.hAlign);
        xf.vAlign = static_cast<std::uint8_t>(f.vAlign);
        xf.attributes =
            i == 0 ? 0 : 0xF800;  // font, alignment, border, fill, protection given here
        if (f.fillRgb >= 0) {
            xf.fill =
                NearestColorIndex(static_cast<std::uint32_t>(f.fillRgb)) + kPaletteFileBase - 1;
        }
        cellXfs.push_back(xf);
    }

    SharedStrings sst;
    for (const auto& sheet : book.sheets) {
        for (const auto& entry : sheet->cells) {
            if (entry.second.kind == CellKind::Text) sst.Add(entry.second.text);
        }
    }

    WriteBof(s, 0x0005);
    WriteCodepage(s);
    WriteWindow1(s);
    WriteDateMode(s);
    WritePrecision(s);
    for (const FontDesc& font : fonts) WriteFont(s, font);
    // Style XFs: Normal, then the fourteen the format reserves for the
    // outline styles (fonts 1 and 2 for the first four, as the spreadsheet
    // program writes them).
    for (int i = 0; i < 15; ++i) {
        XfDesc style;
        style.style = true;
        style.font = i == 0 ? 0 : (i <= 2 ? 1 : (i <= 4 ? 2 : 0));
        style.attributes = i == 0 ? 0 : 0xF400;
        WriteXf(s, style);
    }
    for (const XfDesc& xf : cellXfs) WriteXf(s, xf);
    WriteStyle(s);
    std::vector<std::size_t> sheetOffsets;
    for (const auto& sheet : book.sheets) sheetOffsets.push_back(WriteBoundSheet(s, sheet->name));
    WriteSst(s, sst);
    WriteEof(s);

    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        s.Patch32(sheetOffsets[i], static_cast<std::uint32_t>(s.Position()));
        WriteWorksheet(s, *book.sheets[i], i == 0, sst);
    }
}

// Zero bytes up to file offset `to`, from the file's current position.
bool WriteZerosUpTo(std::FILE* file, std::uint64_t to) {
    static const char kZeros[512] = {};
    const long at = std::ftell(file);
    if (at < 0) return false;
    for (std::uint64_t left = to - static_cast<std::uint64_t>(at); left > 0;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros));
        if (std::fwrite(kZeros, 1, n, file) != n) return false;
        left -= n;
    }
    return true;
}

}  // namespace

std::string BuildBiff8Workbook(const WorkbookModel& book, std::string* error) {
    *error = Biff8Problem(book);
    if (!error->empty()) return std::string();
    RecordStream s;
    WriteWorkbookStream(s, book);
    return std::move(s.bytes());
}

std::string BuildBiff8File(const WorkbookModel& book, std::string* error) {
    std::string stream = BuildBiff8Workbook(book, error);
    if (stream.empty()) return std::string();
    return BuildCompoundFile({CompoundStream{kWorkbookStream, std::move(stream)}});
}

WorkbookResult WriteBiff8File(const WorkbookModel& book, const std::string& path) {
    const auto fail = [&path](const std::string& why) {
        return WorkbookResult::Failed("Cannot save \"" + path + "\": " + why);
    };
    const std::string problem = Biff8Problem(book);
    if (!problem.empty()) return fail(problem);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail(std::strerror(errno));
    // The same bytes as BuildBiff8File, but the stream goes into its place
    // in the file as it is made (the whole stream of a big sheet is
    // megabytes); the container's header and its directory and FAT, which
    // depend on the stream's size, are written after it.
    const std::uint64_t origin = FrameCompoundFile({{kWorkbookStream, 0}}).streamOffsets[0];
    bool written = WriteZerosUpTo(file, origin);
    RecordStream s(file, origin);
    if (written) {
        WriteWorkbookStream(s, book);
        written = s.Finish();
    }
    if (written) {
        const CompoundFrame frame = FrameCompoundFile({{kWorkbookStream, s.Position()}});
        written =
            WriteZerosUpTo(file, frame.tailOffset) &&
            std::fwrite(frame.tail.data(), 1, frame.tail.size(), file) == frame.tail.size() &&
            std::fseek(file, 0, SEEK_SET) == 0 &&
            std::fwrite(frame.header.data(), 1, frame.header.size(), file) == frame.header.size();
    }
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int cause = !written ? writeErrno : errno;
        std::remove(path.c_str());  // a half file must not pass for a workbook
        return fail(std::strerror(cause));
    }
    return WorkbookResult::Ok();
}

}  // namespace automation
