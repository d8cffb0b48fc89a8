// A reader of our own for Excel 97-2003 files, written for the fuzz targets
// and independent of the writer: it walks the compound file (header, DIFAT,
// FAT chains, the directory tree) to the "Workbook" stream and that stream's
// BIFF8 records, checking every length, offset and cross reference on the
// way, and gives back what a spreadsheet program would show. It reads what
// our writer writes; anything else (a mini stream, rich or phonetic strings)
// is refused with the reason rather than guessed at.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

struct XlsCell {
    enum class Kind { Text, Number, Boolean, Blank } kind = Kind::Blank;
    std::u16string text;
    double number = 0;
    std::uint16_t xf = 0;
};

struct XlsSheet {
    std::u16string name;
    std::map<std::pair<int, int>, XlsCell> cells;  // (row, column), 0-based
};

struct XlsBook {
    std::vector<std::u16string> fontNames;  // in record order
    std::vector<std::uint16_t> xfFonts;     // font index of each XF
    std::vector<XlsSheet> sheets;
};

// The "Workbook" stream of a compound file; false with the reason in *why.
bool ReadCompoundStream(const std::string& file, const std::u16string& name, std::string* stream,
                        std::string* why);

// The workbook in a BIFF8 "Workbook" stream; false with the reason in *why.
bool ReadBiff8Stream(const std::string& stream, XlsBook* book, std::string* why);

}  // namespace fuzz
