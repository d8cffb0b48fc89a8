// A reader of .xlsx files for the fuzz targets: a small zip reader over
// zlib (central directory, local headers, stored or deflated entries, every
// CRC checked), every XML part parsed by expat, which refuses anything that
// is not well-formed XML 1.0, and the sheet names, cell texts and cell
// fonts taken out of the parsed parts the way a spreadsheet program takes
// them (shared and inline strings with their _xHHHH_ escapes undone).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

struct XlsxCell {
    std::string text;      // UTF-8
    std::string fontName;  // the font of the cell's format
    bool isText = false;
};

struct XlsxSheet {
    std::string name;
    std::map<std::pair<int, int>, XlsxCell> cells;  // (row, column), 0-based
};

// The sheets of the file in workbook order; false with the reason in *why.
bool ReadXlsxFile(const std::string& file, std::vector<XlsxSheet>* sheets, std::string* why);

}  // namespace fuzz
