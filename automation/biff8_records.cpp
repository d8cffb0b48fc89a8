#include "automation/biff8_records.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "automation/utf.h"

namespace automation {
namespace biff8 {

void RecordStream::Flush() {
    if (!file_ || bytes_.empty()) return;
    if (!failed_ && std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        failed_ = true;
        error_ = errno;
    }
    flushed_ += bytes_.size();
    bytes_.clear();
}

bool RecordStream::Finish() {
    if (!file_) return true;
    Flush();
    for (const auto& [at, value] : late_) {
        if (failed_) break;
        char le[4];
        for (int i = 0; i < 4; ++i) le[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        if (std::fseek(file_, static_cast<long>(origin_ + at), SEEK_SET) != 0 ||
            std::fwrite(le, 1, 4, file_) != 4) {
            failed_ = true;
            error_ = errno;
        }
    }
    late_.clear();
    if (!failed_ && std::fseek(file_, 0, SEEK_END) != 0) {
        failed_ = true;
        error_ = errno;
    }
    if (failed_) errno = error_;
    return !failed_;
}

namespace {

bool FitsOneByte(const std::u16string& text) {
    for (char16_t c : text) {
        if (c > 0xFF) return false;
    }
    return true;
}

// The characters of a string, one byte each when every one fits (the
// format's "compressed" form), else UTF-16LE.
std::string StringChars(const std::u16string& text, bool compressed) {
    std::string out;
    out.reserve(text.size() * (compressed ? 1 : 2));
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        if (!compressed) out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// ShortXLUnicodeString: 8-bit length, flags, characters.
void ShortString(Body& body, const std::u16string& text) {
    const bool compressed = FitsOneByte(text);
    body.U8(static_cast<std::uint8_t>(text.size()))
        .U8(compressed ? 0 : 1)
        .Bytes(StringChars(text, compressed));
}

std::uint8_t CharsetFor(const std::u16string& name) {
    for (char16_t c : name) {
        if (c >= 0x3000) return 134;  // GB2312: a CJK face such as 宋体
    }
    return 0;  // ANSI
}

// Row, column and XF: how every cell record begins.
Body CellHead(std::int32_t row, std::int32_t col, std::uint16_t xf) {
    Body b;
    b.U16(static_cast<std::uint16_t>(row)).U16(static_cast<std::uint16_t>(col)).U16(xf);
    return b;
}

}  // namespace

// ------------------------------------------------------------ shared records

void WriteBof(RecordStream& s, std::uint16_t substreamType) {
    Body b;
    b.U16(0x0600)            // BIFF8
        .U16(substreamType)  // 0x0005 workbook globals, 0x0010 worksheet
        .U16(0x0DBB)         // build
        .U16(0x07CC)         // year
        .U32(0)              // file history flags
        .U32(0x00000006);    // lowest version that reads every record: BIFF8
    s.Record(kRecBof, b);
}

void WriteEof(RecordStream& s) { s.Record(kRecEof, std::string()); }

// ------------------------------------------------------------ globals

void WriteCodepage(RecordStream& s) { s.Record(kRecCodepage, Body().U16(1200)); }  // UTF-16

void WriteWindow1(RecordStream& s) {
    Body b;
    b.U16(0x0168)
        .U16(0x001E)
        .U16(0x3A5C)
        .U16(0x2328)   // position and size, in twips
        .U16(0x0038)   // horizontal and vertical scroll bars, sheet tabs
        .U16(0)        // active sheet
        .U16(0)        // first visible tab
        .U16(1)        // selected tabs
        .U16(0x0258);  // tab bar width ratio 600/1000
    s.Record(kRecWindow1, b);
}

void WriteDateMode(RecordStream& s) { s.Record(kRecDateMode, Body().U16(0)); }    // 1900 system
void WritePrecision(RecordStream& s) { s.Record(kRecPrecision, Body().U16(1)); }  // full precision

void WriteFont(RecordStream& s, const FontDesc& font) {
    Body b;
    b.U16(font.twips)
        // Not italic, struck out, outlined or shadowed. Bit 0 repeats the
        // weight: it was the bold flag of older versions and readers use it.
        .U16(font.bold ? 1 : 0)
        .U16(font.color)
        .U16(font.bold ? 700 : 400)
        .U16(0)  // no super- or subscript
        .U8(0)   // no underline
        .U8(0)   // family: don't care
        .U8(CharsetFor(font.name))
        .U8(0);
    ShortString(b, font.name);
    s.Record(kRecFont, b);
}

void WriteXf(RecordStream& s, const XfDesc& xf) {
    const std::uint16_t fillColors =
        xf.fill < 0 ? static_cast<std::uint16_t>(kColorSystemText | (kColorSystemBackground << 7))
                    : static_cast<std::uint16_t>(xf.fill | (kColorSystemBackground << 7));
    Body b;
    b.U16(xf.font)
        .U16(0)                           // number format: General
        .U16(xf.style ? 0xFFF5 : 0x0001)  // locked; style XFs have no parent (0xFFF)
        .U8(static_cast<std::uint8_t>(xf.hAlign | (xf.vAlign << 4)))
        .U8(0)  // no rotation
        .U16(xf.attributes)
        .U32(0)                             // no borders
        .U32(xf.fill < 0 ? 0 : (1u << 26))  // fill pattern 1: solid
        .U16(fillColors);
    s.Record(kRecXf, b);
}

void WriteStyle(RecordStream& s) {
    // The built-in Normal style on XF 0.
    s.Record(kRecStyle, Body().U16(0x8000).U8(0).U8(0xFF));
}

// Returns the position of the sheet offset, patched once the sheet is written.
std::size_t WriteBoundSheet(RecordStream& s, const std::string& name) {
    const std::size_t at = s.Position() + 4;
    Body b;
    b.U32(0).U8(0).U8(0);  // offset (patched), visible, worksheet
    ShortString(b, Utf8ToUtf16(name));
    s.Record(kRecBoundSheet, b);
    return at;
}

// SST with its CONTINUE records, then EXTSST. A string's header never
// splits; its characters may, and the continuing record then begins with
// one byte of flags saying whether the rest is compressed.
void WriteSst(RecordStream& s, const SharedStrings& sst) {
    // Each record goes out as soon as the next one starts; EXTSST needs
    // where each began.
    std::vector<std::size_t> recordStart;
    Body head;
    head.U32(sst.total()).U32(static_cast<std::uint32_t>(sst.strings().size()));
    std::string body = head.bytes();  // the record being filled
    const auto nextRecord = [&](std::string opening) {
        recordStart.push_back(s.Position());
        s.Raw(recordStart.size() == 1 ? kRecSst : kRecContinue, body);
        body = std::move(opening);
    };
    struct Where {
        std::size_t record;
        std::size_t offset;
    };
    // EXTSST: where every dsst-th string starts, in at most 128 buckets.
    const std::size_t unique = sst.strings().size();
    const std::size_t perBucket = std::max<std::size_t>(8, (unique + 127) / 128);
    std::vector<Where> starts;  // of the first string of each bucket
    for (std::size_t i = 0; i < unique; ++i) {
        const std::string_view text = sst.strings()[i];
        const std::u16string units = Utf8ToUtf16(std::string(text));
        const bool compressed = FitsOneByte(units);
        const std::size_t unit = compressed ? 1 : 2;
        if (body.size() + 3 + (units.empty() ? 0 : unit) > kMaxRecordBody)
            nextRecord(std::string());
        if (i % perBucket == 0) starts.push_back(Where{recordStart.size(), body.size()});
        Body h;
        h.U16(static_cast<std::uint16_t>(units.size())).U8(compressed ? 0 : 1);
        body += h.bytes();
        const std::string chars = StringChars(units, compressed);
        std::size_t done = 0;
        while (done < chars.size()) {
            std::size_t room = (kMaxRecordBody - body.size()) / unit * unit;
            if (room == 0) {
                nextRecord(std::string(1, static_cast<char>(compressed ? 0 : 1)));
                continue;
            }
            const std::size_t part = std::min(room, chars.size() - done);
            body.append(chars, done, part);
            done += part;
        }
    }
    nextRecord(std::string());

    Body ext;
    ext.U16(static_cast<std::uint16_t>(perBucket));
    for (const Where& w : starts) {
        ext.U32(static_cast<std::uint32_t>(recordStart[w.record] + 4 + w.offset))
            .U16(static_cast<std::uint16_t>(4 + w.offset))
            .U16(0);
    }
    s.Record(kRecExtSst, ext);
}

std::uint16_t RowTwips(double points) {
    return static_cast<std::uint16_t>(std::lround(points * 20));
}

void WriteDefaultRowHeight(RecordStream& s, const SheetModel& sheet) {
    const bool custom = sheet.standardHeight > 0;
    s.Record(kRecDefaultRowHeight,
             Body()
                 .U16(custom ? 1 : 0)
                 .U16(custom ? RowTwips(sheet.standardHeight) : kStandardRowTwips));
}

void WriteDefColWidth(RecordStream& s) { s.Record(kRecDefColWidth, Body().U16(8)); }

void WriteColInfo(RecordStream& s, std::int32_t first, std::int32_t last, std::uint16_t units,
                  std::uint16_t xf) {
    Body b;
    b.U16(static_cast<std::uint16_t>(first))
        .U16(static_cast<std::uint16_t>(last))
        .U16(units)
        .U16(xf)
        .U16(static_cast<std::uint16_t>(0x0002 |
                                        (units == 0 ? 0x0001 : 0)))  // width set; hidden at 0
        .U16(0);
    s.Record(kRecColInfo, b);
}

void WriteDimensions(RecordStream& s, const SheetModel& sheet) {
    Body b;
    if (sheet.cells.empty()) {
        b.U32(0).U32(0).U16(0).U16(0).U16(0);
    } else {
        std::int32_t left = kBiff8Columns, right = 0;
        for (const auto& entry : sheet.cells) {
            left = std::min(left, SheetModel::ColumnOf(entry.first));
            right = std::max(right, SheetModel::ColumnOf(entry.first));
        }
        b.U32(static_cast<std::uint32_t>(SheetModel::RowOf(sheet.cells.begin()->first)))
            .U32(static_cast<std::uint32_t>(SheetModel::RowOf(sheet.cells.rbegin()->first) + 1))
            .U16(static_cast<std::uint16_t>(left))
            .U16(static_cast<std::uint16_t>(right + 1))
            .U16(0);
    }
    s.Record(kRecDimensions, b);
}

void WriteRow(RecordStream& s, const SheetModel& sheet, std::int32_t row, std::int32_t firstCol,
              std::int32_t endCol) {
    auto custom = sheet.rowHeights.find(row);
    const bool isCustom = custom != sheet.rowHeights.end();
    const std::uint16_t standard =
        sheet.standardHeight > 0 ? RowTwips(sheet.standardHeight) : kStandardRowTwips;
    const std::uint16_t twips = isCustom ? RowTwips(custom->second) : standard;
    auto format = sheet.rowFormats.find(row);
    std::uint16_t flags = 0x0100;     // a bit the format requires set
    if (isCustom) flags |= 0x0040;    // height differs from the font's
    if (twips == 0) flags |= 0x0020;  // hidden; the height then keeps the standard
    if (format != sheet.rowFormats.end()) flags |= 0x0080;  // the row has a format of its own
    Body b;
    b.U16(static_cast<std::uint16_t>(row))
        .U16(static_cast<std::uint16_t>(firstCol))
        .U16(static_cast<std::uint16_t>(endCol))
        .U16(twips == 0 ? standard : twips)
        .U16(0)
        .U16(0)
        .U16(flags)
        .U16(static_cast<std::uint16_t>(kFirstCellXf +
                                        (format != sheet.rowFormats.end() ? format->second : 0)));
    s.Record(kRecRow, b);
}

void WriteLabelSst(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                   std::uint32_t isst) {
    s.Record(kRecLabelSst, CellHead(row, col, xf).U32(isst));
}

void WriteNumber(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                 double value) {
    s.Record(kRecNumber, CellHead(row, col, xf).F64(value));
}

void WriteBoolErr(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                  bool value) {
    s.Record(kRecBoolErr,
             CellHead(row, col, xf).U8(value ? 1 : 0).U8(0));  // a boolean, not an error
}

void WriteBlank(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf) {
    s.Record(kRecBlank, CellHead(row, col, xf));
}

// INDEX, right after the sheet's BOF: the rows holding cells and where the
// DEFCOLWIDTH and DBCELL records are. Written with zero positions; returns
// where its body starts, for PatchIndex.
std::size_t WriteIndex(RecordStream& s, const SheetModel& sheet, std::size_t blocks) {
    const std::size_t body = s.Position() + 4;
    Body b;
    b.U32(0);
    if (sheet.cells.empty()) {
        b.U32(0).U32(0);
    } else {
        b.U32(static_cast<std::uint32_t>(SheetModel::RowOf(sheet.cells.begin()->first)))
            .U32(static_cast<std::uint32_t>(SheetModel::RowOf(sheet.cells.rbegin()->first) + 1));
    }
    b.U32(0);  // DEFCOLWIDTH position
    for (std::size_t i = 0; i < blocks; ++i) b.U32(0);
    s.Record(kRecIndex, b);
    return body;
}

// DBCELL closing a row block: back to the block's first ROW record, then
// for each row where its first cell record starts, the first counted from
// the end of the first ROW record, each other from the previous row's.
void WriteDbCell(RecordStream& s, std::size_t firstRow, std::size_t firstRowEnd,
                 const std::vector<std::size_t>& rowCellStarts) {
    Body b;
    b.U32(static_cast<std::uint32_t>(s.Position() - firstRow));
    std::size_t base = firstRowEnd;
    for (std::size_t start : rowCellStarts) {
        b.U16(static_cast<std::uint16_t>(start - base));
        base = start;
    }
    s.Record(kRecDbCell, b);
}

void WriteWindow2(RecordStream& s, bool active) {
    Body b;
    // Grid lines, headers, zeros, automatic grid colour, outline symbols;
    // the first sheet is also selected and shown.
    b.U16(active ? 0x06B6 : 0x00B6).U16(0).U16(0).U16(kColorSystemText).U16(0).U16(0).U16(0).U32(0);
    s.Record(kRecWindow2, b);
}

void WriteMergedCells(RecordStream& s, const std::vector<CellRect>& merges) {
    for (std::size_t start = 0; start < merges.size(); start += kMergesPerRecord) {
        const std::size_t count = std::min(kMergesPerRecord, merges.size() - start);
        Body b;
        b.U16(static_cast<std::uint16_t>(count));
        for (std::size_t i = start; i < start + count; ++i) {
            b.U16(static_cast<std::uint16_t>(merges[i].top))
                .U16(static_cast<std::uint16_t>(merges[i].bottom))
                .U16(static_cast<std::uint16_t>(merges[i].left))
                .U16(static_cast<std::uint16_t>(merges[i].right));
        }
        s.Record(kRecMergedCells, b);
    }
}

}  // namespace biff8
}  // namespace automation
