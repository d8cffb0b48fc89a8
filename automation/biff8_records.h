// The records of an Excel 97-2003 workbook stream, one writer per record,
// each appending exactly one record (or one record with its CONTINUE
// records) to a RecordStream. biff8_writer.cpp lays them out into a
// workbook; the tests check each writer's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/biff8_writer.h"
#include "automation/workbook_model.h"

namespace automation {
namespace biff8 {

// Record identifiers.
constexpr std::uint16_t kRecBof = 0x0809;
constexpr std::uint16_t kRecEof = 0x000A;
constexpr std::uint16_t kRecCodepage = 0x0042;
constexpr std::uint16_t kRecWindow1 = 0x003D;
constexpr std::uint16_t kRecDateMode = 0x0022;
constexpr std::uint16_t kRecPrecision = 0x000E;
constexpr std::uint16_t kRecFont = 0x0031;
constexpr std::uint16_t kRecXf = 0x00E0;
constexpr std::uint16_t kRecStyle = 0x0293;
constexpr std::uint16_t kRecBoundSheet = 0x0085;
constexpr std::uint16_t kRecSst = 0x00FC;
constexpr std::uint16_t kRecExtSst = 0x00FF;
constexpr std::uint16_t kRecContinue = 0x003C;
constexpr std::uint16_t kRecDefaultRowHeight = 0x0225;
constexpr std::uint16_t kRecDefColWidth = 0x0055;
constexpr std::uint16_t kRecColInfo = 0x007D;
constexpr std::uint16_t kRecDimensions = 0x0200;
constexpr std::uint16_t kRecRow = 0x0208;
constexpr std::uint16_t kRecIndex = 0x020B;
constexpr std::uint16_t kRecDbCell = 0x00D7;
constexpr std::uint16_t kRecLabelSst = 0x00FD;
constexpr std::uint16_t kRecBlank = 0x0201;
constexpr std::uint16_t kRecNumber = 0x0203;
constexpr std::uint16_t kRecBoolErr = 0x0205;
constexpr std::uint16_t kRecWindow2 = 0x023E;
constexpr std::uint16_t kRecMergedCells = 0x00E5;

// Longest record body; anything longer goes on in CONTINUE records.
constexpr std::size_t kMaxRecordBody = 8224;
// Merged areas per MERGEDCELLS record, the most the spreadsheet program reads.
constexpr std::size_t kMergesPerRecord = 1026;
// The spreadsheet program's ceiling on cell formats in a workbook.
constexpr std::size_t kMaxXfs = 4000;
// The first 15 XFs are style XFs, XF 15 is the standard cell format; the
// model's format n becomes XF 15 + n.
constexpr std::uint16_t kFirstCellXf = 15;

constexpr std::uint16_t kStandardFontTwips = 200;  // Arial 10
constexpr std::uint16_t kStandardRowTwips = 255;   // 12.75 pt, the row height of Arial 10
constexpr std::uint16_t kColorAutomatic = 0x7FFF;
constexpr std::uint16_t kColorSystemText = 0x40;
constexpr std::uint16_t kColorSystemBackground = 0x41;

// A record body under construction.
class Body {
  public:
    Body& U8(std::uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    Body& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Body& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Body& F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(static_cast<std::uint32_t>(bits)).U32(static_cast<std::uint32_t>(bits >> 32));
    }
    Body& Bytes(const std::string& b) {
        bytes_ += b;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// The workbook stream as it is written: in memory (bytes()), or through to
// a file from a given offset on, keeping only the last few kilobytes in
// memory, so a big sheet's stream is never held whole. Positions are
// counted from the stream's start either way.
class RecordStream {
  public:
    RecordStream() = default;
    // Writes through to `file` (opened for writing), the stream's first
    // byte at file offset `origin`.
    RecordStream(std::FILE* file, std::uint64_t origin) : file_(file), origin_(origin) {}

    std::size_t Position() const { return flushed_ + bytes_.size(); }
    // The bytes not yet written through: the whole stream in memory.
    std::string& bytes() { return bytes_; }

    // One record; a body over the size limit continues in CONTINUE records.
    void Record(std::uint16_t id, const std::string& body) {
        std::size_t done = 0;
        std::uint16_t type = id;
        do {
            const std::size_t part = std::min(kMaxRecordBody, body.size() - done);
            Raw(type, body.substr(done, part));
            done += part;
            type = kRecContinue;
        } while (done < body.size());
    }
    void Record(std::uint16_t id, const Body& body) { Record(id, body.bytes()); }

    void Raw(std::uint16_t id, const std::string& body) {
        Body header;
        header.U16(id).U16(static_cast<std::uint16_t>(body.size()));
        bytes_ += header.bytes();
        bytes_ += body;
        if (file_ && bytes_.size() >= kWriteThrough) Flush();
    }

    // Overwrites four bytes written before (an offset known only later).
    void Patch32(std::size_t at, std::uint32_t v) {
        if (at < flushed_) {
            late_.emplace_back(at, v);  // already in the file: patched there at Finish
            return;
        }
        for (int i = 0; i < 4; ++i)
            bytes_[at - flushed_ + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    // Writes what is left and the late patches to the file. False on a
    // write error (errno tells why); always true in memory.
    bool Finish();

  private:
    static constexpr std::size_t kWriteThrough = 64 * 1024;

    void Flush();

    std::string bytes_;
    std::FILE* file_ = nullptr;
    std::uint64_t origin_ = 0;
    std::size_t flushed_ = 0;
    std::vector<std::pair<std::size_t, std::uint32_t>> late_;
    bool failed_ = false;
    int error_ = 0;
};

// A font as FONT stores it.
struct FontDesc {
    std::u16string name;
    std::uint16_t twips;
    bool bold;
    std::uint16_t color;  // palette index or automatic
    friend bool operator<(const FontDesc& a, const FontDesc& b) {
        return std::tie(a.name, a.twips, a.bold, a.color) <
               std::tie(b.name, b.twips, b.bold, b.color);
    }
};

// A cell or style format as XF stores it.
struct XfDesc {
    std::uint16_t font = 0;
    bool style = false;
    std::uint16_t attributes = 0;  // the six "attribute used" bits, in place
    std::uint8_t hAlign = 0;
    std::uint8_t vAlign = 2;  // bottom
    int fill = -1;            // palette index of a solid fill, -1 none
};

// The shared string table: each distinct text once, in order of first use.
// It refers to the texts rather than copying them (a big sheet has tens of
// thousands): each must outlive the table, as the model's cell texts do
// while a workbook is written.
class SharedStrings {
  public:
    std::uint32_t Add(std::string_view text) {
        ++total_;
        const auto i = static_cast<std::uint32_t>(strings_.size());
        const auto [found, added] = index_.emplace(text, i);
        if (!added) return found->second;
        strings_.push_back(text);
        return i;
    }
    std::uint32_t Index(std::string_view text) const { return index_.at(text); }
    std::uint32_t total() const { return total_; }
    const std::vector<std::string_view>& strings() const { return strings_; }

  private:
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::vector<std::string_view> strings_;
    std::uint32_t total_ = 0;
};

// ------------------------------------------------------------ shared records

// BOF opening a substream: 0x0005 workbook globals, 0x0010 worksheet.
void WriteBof(RecordStream& s, std::uint16_t substreamType);
void WriteEof(RecordStream& s);

// ------------------------------------------------------------ globals

void WriteCodepage(RecordStream& s);
void WriteWindow1(RecordStream& s);
void WriteDateMode(RecordStream& s);
void WritePrecision(RecordStream& s);
void WriteFont(RecordStream& s, const FontDesc& font);
void WriteXf(RecordStream& s, const XfDesc& xf);
void WriteStyle(RecordStream& s);
// Returns the position of the sheet offset, patched once the sheet is written.
std::size_t WriteBoundSheet(RecordStream& s, const std::string& name);
// SST with its CONTINUE records, then EXTSST.
void WriteSst(RecordStream& s, const SharedStrings& sst);

// ------------------------------------------------------------ worksheet

void WriteDefaultRowHeight(RecordStream& s, const SheetModel& sheet);
void WriteDefColWidth(RecordStream& s);
void WriteColInfo(RecordStream& s, std::int32_t first, std::int32_t last, std::uint16_t units,
                  std::uint16_t xf);
void WriteDimensions(RecordStream& s, const SheetModel& sheet);
// ROW for `row`, whose cells span columns firstCol to endCol - 1.
void WriteRow(RecordStream& s, const SheetModel& sheet, std::int32_t row, std::int32_t firstCol,
              std::int32_t endCol);
void WriteLabelSst(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                   std::uint32_t isst);
void WriteNumber(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                 double value);
void WriteBoolErr(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf,
                  bool value);
void WriteBlank(RecordStream& s, std::int32_t row, std::int32_t col, std::uint16_t xf);
// INDEX with zero positions, for `blocks` row blocks; returns where its
// body starts, for the positions to be patched in.
std::size_t WriteIndex(RecordStream& s, const SheetModel& sheet, std::size_t blocks);
// DBCELL closing a row block that starts at `firstRow`.
void WriteDbCell(RecordStream& s, std::size_t firstRow, std::size_t firstRowEnd,
                 const std::vector<std::size_t>& rowCellStarts);
void WriteWindow2(RecordStream& s, bool active);
// MERGEDCELLS, as many records as the areas need.
void WriteMergedCells(RecordStream& s, const std::vector<CellRect>& merges);

}  // namespace biff8
}  // namespace automation
