// Each BIFF8 record writer against the exact bytes of its record: header
// (identifier, body length) and body, little-endian, as the Excel 97-2003
// format lays them out. One row per record writer and variant; the expected
// bytes are written out from the record layouts, not taken from the writer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/biff8_records.h"

namespace automation {
namespace {

using namespace biff8;

// "09 08 ..." to bytes.
std::string FromHex(const std::string& hex) {
    // Whitespace is skipped only between pairs, and each pair of hex digits becomes one byte
    // through std::stoi in base 16, so "09 08" gives 0x09 then 0x08.
    std::string bytes;
    for (std::size_t i = 0; i < hex.size();) {
        if (std::isspace(static_cast<unsigned char>(hex[i]))) {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Writes uppercase two-digit pairs joined by single spaces with no leading space; the four-byte
// buffer holds the space, two digits and the terminator.
std::string ToHex(const std::string& bytes) {
    std::string hex;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", hex.empty() ? "" : " ", c);
        hex += buffer;
    }
    return hex;
}

Cell NumberCell(double value) {
    Cell cell;
    cell.kind = CellKind::Number;
    cell.number = value;
    return cell;
}

// A sheet with numbers at B3 and D5.
std::shared_ptr<SheetModel> SheetWithCells() {
    auto sheet = std::make_shared<SheetModel>("Sheet1");
    // Row comes before column, both counted from 0: row 2, column 1 is B3, and row 4, column 3 is
    // D5.
    SetCellValue(*sheet, 2, 1, NumberCell(1));
    SetCellValue(*sheet, 4, 3, NumberCell(2));
    return sheet;
}

// The writer runs on a fresh RecordStream, and its output must equal the hex in bytes; an empty
// string means the writer adds nothing at all.
struct RecordCase {
    const char* name;
    std::function<void(RecordStream&)> write;
    const char* bytes;
};

// Built once, on the first call, and shared by every later call.
const std::vector<RecordCase>& Cases() {
    static const std::vector<RecordCase> cases = {
        {"BOF globals", [](RecordStream& s) { WriteBof(s, 0x0005); },
         "09 08 10 00  00 06 05 00 BB 0D CC 07 00 00 00 00 06 00 00 00"},
        {"BOF worksheet", [](RecordStream& s) { WriteBof(s, 0x0010); },
         "09 08 10 00  00 06 10 00 BB 0D CC 07 00 00 00 00 06 00 00 00"},
        {"EOF", [](RecordStream& s) { WriteEof(s); }, "0A 00 00 00"},
        {"CODEPAGE UTF-16", [](RecordStream& s) { WriteCodepage(s); }, "42 00 02 00  B0 04"},
        {"WINDOW1", [](RecordStream& s) { WriteWindow1(s); },
         "3D 00 12 00  68 01 1E 00 5C 3A 28 23 38 00 00 00 00 00 01 00 58 02"},
        {"DATEMODE 1900", [](RecordStream& s) { WriteDateMode(s); }, "22 00 02 00  00 00"},
        {"PRECISION full", [](RecordStream& s) { WritePrecision(s); }, "0E 00 02 00  01 00"},
        {"FONT standard",
         [](RecordStream& s) {
             // The height 200 appears as "C8 00" and the automatic colour as "FF 7F". The name
             // goes out as its length 5, a flag byte 00 for one byte per character, then the five
             // letters. That makes 14 fixed bytes + 3 + 5 = 21 = 0x15 in the header.
             WriteFont(s, FontDesc{u"Arial", 200, false, kColorAutomatic});
         },
         "31 00 15 00  C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00  05 00 41 72 69 61 6C"},
        {"FONT bold, coloured, CJK face in UTF-16",
         [](RecordStream& s) {
             // Flag byte 01 stores the name as UTF-16, 0x5B8B and 0x4F53 each low byte first. The
             // length 02 counts characters, not bytes, so the body is 14 + 3 + 4 = 20 = 0x14. Bold
             // turns the weight "90 01" of the standard font into "BC 02".
             WriteFont(s, FontDesc{u"\u5B8B\u4F53", 220, true, 0x0A});
         },
         "31 00 14 00  DC 00 01 00 0A 00 BC 02 00 00 00 00 86 00  02 01 8B 5B 53 4F"},
        {"XF style",
         [](RecordStream& s) {
             XfDesc xf;
             xf.style = true;
             WriteXf(s, xf);
         },
         "E0 00 14 00  00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20"},
        {"XF cell, centred, top, solid fill",
         [](RecordStream& s) {
             XfDesc xf;
             xf.font = 5;
             xf.attributes = 0xF800;
             xf.hAlign = 2;
             xf.vAlign = 0;
             xf.fill = 13;
             WriteXf(s, xf);
         },
         "E0 00 14 00  05 00 00 00 01 00 02 00 00 F8 00 00 00 00 00 00 00 04 8D 20"},
        {"STYLE Normal", [](RecordStream& s) { WriteStyle(s); }, "93 02 04 00  00 80 00 FF"},
        {"BOUNDSHEET", [](RecordStream& s) { WriteBoundSheet(s, "Sheet1"); },
         "85 00 0E 00  00 00 00 00 00 00  06 00 53 68 65 65 74 31"},
        {"BOUNDSHEET name beyond Latin-1", [](RecordStream& s) { WriteBoundSheet(s, "\u03A9"); },
         "85 00 0A 00  00 00 00 00 00 00  01 01 A9 03"},
        {"SST and EXTSST",
         [](RecordStream& s) {
             // "a" added twice gives a total count of 3 and a unique count of 2, the first two
             // 32-bit fields. Each unique string follows as length, flag 00 and its byte, and
             // EXTSST (0x00FF) comes right after.
             SharedStrings sst;
             sst.Add("a");
             sst.Add("b");
             sst.Add("a");
             WriteSst(s, sst);
         },
         "FC 00 10 00  03 00 00 00 02 00 00 00 01 00 00 61 01 00 00 62 "
         "FF 00 0A 00  08 00 0C 00 00 00 0C 00 00 00"},
        {"DEFAULTROWHEIGHT standard",
         [](RecordStream& s) { WriteDefaultRowHeight(s, SheetModel("Sheet1")); },
         "25 02 04 00  00 00 FF 00"},
        {"DEFAULTROWHEIGHT changed",
         [](RecordStream& s) {
             // A changed height sets the first field to 1 and is written as 15 * 20 = 300 =
             // 0x012C. The standard case keeps 0 and "FF 00".
             SheetModel sheet("Sheet1");
             sheet.standardHeight = 15;
             WriteDefaultRowHeight(s, sheet);
         },
         "25 02 04 00  01 00 2C 01"},
        {"DEFCOLWIDTH", [](RecordStream& s) { WriteDefColWidth(s); }, "55 00 02 00  08 00"},
        {"COLINFO", [](RecordStream& s) { WriteColInfo(s, 0, 2, 5302, 15); },
         "7D 00 0C 00  00 00 02 00 B6 14 0F 00 02 00 00 00"},
        {"COLINFO hidden at width 0", [](RecordStream& s) { WriteColInfo(s, 255, 255, 0, 16); },
         "7D 00 0C 00  FF 00 FF 00 00 00 10 00 03 00 00 00"},
        {"DIMENSIONS empty sheet",
         [](RecordStream& s) { WriteDimensions(s, SheetModel("Sheet1")); },
         "00 02 0E 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"DIMENSIONS B3:D5", [](RecordStream& s) { WriteDimensions(s, *SheetWithCells()); },
         "00 02 0E 00  02 00 00 00 05 00 00 00 01 00 04 00 00 00"},
        {"ROW standard", [](RecordStream& s) { WriteRow(s, SheetModel("Sheet1"), 3, 0, 7); },
         "08 02 10 00  03 00 00 00 07 00 FF 00 00 00 00 00 00 01 0F 00"},
        {"ROW own height and format",
         [](RecordStream& s) {
             // The height 20 becomes 20 * 20 = 400 = "90 01", and the row's own format changes the
             // option bytes from "00 01" to "C0 01".
             SheetModel sheet("Sheet1");
             sheet.rowHeights[3] = 20;
             sheet.rowFormats[3] = 2;
             WriteRow(s, sheet, 3, 0, 7);
         },
         "08 02 10 00  03 00 00 00 07 00 90 01 00 00 00 00 C0 01 11 00"},
        {"ROW hidden keeps the standard height",
         [](RecordStream& s) {
             // A height of 0 hides the row: the height field stays at the standard "FF 00" and
             // only the option bytes change, to "60 01".
             SheetModel sheet("Sheet1");
             sheet.rowHeights[0] = 0;
             WriteRow(s, sheet, 0, 0, 0);
         },
         "08 02 10 00  00 00 00 00 00 00 FF 00 00 00 00 00 60 01 0F 00"},
        {"LABELSST", [](RecordStream& s) { WriteLabelSst(s, 1, 2, 16, 5); },
         "FD 00 0A 00  01 00 02 00 10 00 05 00 00 00"},
        {"NUMBER", [](RecordStream& s) { WriteNumber(s, 0, 0, 15, 1.5); },
         "03 02 0E 00  00 00 00 00 0F 00 00 00 00 00 00 00 F8 3F"},
        {"BOOLERR true", [](RecordStream& s) { WriteBoolErr(s, 0, 1, 15, true); },
         "05 02 08 00  00 00 01 00 0F 00 01 00"},
        {"BLANK", [](RecordStream& s) { WriteBlank(s, 2, 3, 20); },
         "01 02 06 00  02 00 03 00 14 00"},
        {"INDEX empty sheet",
         [](RecordStream& s) { EXPECT_EQ(WriteIndex(s, SheetModel("Sheet1"), 0), 4u); },
         "0B 02 10 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"INDEX rows 3 to 5, one block",
         [](RecordStream& s) { WriteIndex(s, *SheetWithCells(), 1); },
         "0B 02 14 00  00 00 00 00 02 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00"},
        {"WINDOW2 first sheet", [](RecordStream& s) { WriteWindow2(s, true); },
         "3E 02 12 00  B6 06 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00"},
        {"WINDOW2 other sheet", [](RecordStream& s) { WriteWindow2(s, false); },
         "3E 02 12 00  B6 00 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00"},
        {"MERGEDCELLS",
         [](RecordStream& s) {
             // One area, so the count is 1. The area's four 16-bit values follow in the order the
             // CellRect was built.
             WriteMergedCells(s, {CellRect{0, 0, 0, 6}});
         },
         "E5 00 0A 00  01 00 00 00 00 00 00 00 06 00"},
        {"MERGEDCELLS none writes nothing", [](RecordStream& s) { WriteMergedCells(s, {}); }, ""},
    };
    return cases;
}

TEST(Biff8Records, EachWriterGivesItsRecordsExactBytes) {
    for (const RecordCase& c : Cases()) {
        RecordStream s;
        c.write(s);
        // Both sides go through ToHex. Spacing in the tables, such as the double space after each
        // header, is normalised away, and a failure prints readable bytes.
        EXPECT_EQ(ToHex(s.bytes()), ToHex(FromHex(c.bytes))) << c.name;
    }
}

// DBCELL counts back from where it is written, so it is checked after 60
// bytes of a row block: ROW records from 0 (the first ends at 20), the
// rows' cells starting at 40 and 50.
TEST(Biff8Records, DbCellPointsBackToItsBlock) {
    // Sixty zero bytes put the write position at 60. The first field is then 60 = 0x3C back to the
    // first ROW. Each cell offset counts from the one before: 40 - 20 = 20 = 0x14, then 50 - 40 =
    // 10 = 0x0A.
    RecordStream s;
    s.bytes().assign(60, '\0');
    WriteDbCell(s, 0, 20, {40, 50});
    EXPECT_EQ(ToHex(s.bytes().substr(60)), "D7 00 08 00 3C 00 00 00 14 00 0A 00");
}

// A body over 8224 bytes goes on in a CONTINUE record (0x003C), and more
// than 1026 merged areas in a second MERGEDCELLS record.
TEST(Biff8Records, LongBodiesAreSplit) {
    RecordStream s;
    // One byte over the limit: the first record holds 8224 = 0x2020 bytes, shown as "20 20", and
    // the one 'x' left (0x78) goes into a CONTINUE record of length 1.
    s.Record(kRecSst, std::string(8225, 'x'));
    ASSERT_EQ(s.bytes().size(), 4u + 8224 + 4 + 1);
    EXPECT_EQ(ToHex(s.bytes().substr(0, 4)), "FC 00 20 20");
    EXPECT_EQ(ToHex(s.bytes().substr(4 + 8224)), "3C 00 01 00 78");

    RecordStream merged;
    // 1027 areas: the first record holds 1026 = 0x0402 of them, with body length 2 + 1026 * 8 =
    // 8210 = 0x2012. The second holds the last one, with length 2 + 8 = 10.
    WriteMergedCells(merged, std::vector<CellRect>(1027, CellRect{0, 0, 0, 1}));
    ASSERT_EQ(merged.bytes().size(), 4u + 2 + 1026 * 8 + 4 + 2 + 8);
    EXPECT_EQ(ToHex(merged.bytes().substr(0, 6)), "E5 00 12 20 02 04");
    EXPECT_EQ(ToHex(merged.bytes().substr(4 + 2 + 1026 * 8)),
              "E5 00 0A 00 01 00 00 00 00 00 00 00 01 00");
}

}  // namespace
}  // namespace automation
