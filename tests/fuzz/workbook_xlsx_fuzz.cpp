// Sheet names, cell texts and font names from the input, through the
// spreadsheet server, saved as .xlsx and read back: the zip is whole, every
// XML part is well-formed, and a spreadsheet program reading it would show
// exactly the names and texts the workbook held.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "automation/utf.h"
#include "automation/xlsx_writer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/workbook_input.h"
#include "tests/fuzz/xlsx_reader.h"

namespace {

using namespace automation;

// Whether a cell text is longer than 32767 characters in the form handed to
// libxlsxwriter (its escapes are longer than the characters they stand for).
bool HasTextPastTheEscapedLimit(const WorkbookModel& book) {
    for (const auto& sheet : book.sheets) {
        for (const auto& entry : sheet->cells) {
            std::size_t characters = 0;
            for (char c : XlsxCellText(entry.second.text)) characters += (c & 0xC0) != 0x80;
            if (characters > 32767) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFolder() + "/book.xlsx";
    FuzzedDataProvider input(data, size);
    const std::shared_ptr<WorkbookModel> book = fuzz::BuildWorkbook(input);

    const WorkbookResult saved = WriteXlsxFile(*book, path);
    if (!saved.ok()) {
        // The one refusal allowed: libxlsxwriter's limit on the escaped text.
        fuzz::Check(
            HasTextPastTheEscapedLimit(*book) && saved.message.find("32,767") != std::string::npos,
            "save refused: " + saved.message);
        return 0;
    }
    std::vector<fuzz::XlsxSheet> read;
    std::string why;
    fuzz::Check(fuzz::ReadXlsxFile(fuzz::ReadFile(path), &read, &why), why);

    fuzz::Check(read.size() == book->sheets.size(), "sheets lost or added");
    for (std::size_t i = 0; i < book->sheets.size(); ++i) {
        const SheetModel& sheet = *book->sheets[i];
        const fuzz::XlsxSheet& got = read[i];
        fuzz::Check(got.name == sheet.name, "sheet name \"" + fuzz::Printable(sheet.name) +
                                                "\" reads as \"" + fuzz::Printable(got.name) +
                                                "\"");
        for (const auto& entry : sheet.cells) {
            const Cell& cell = entry.second;
            // libxlsxwriter writes an empty text as a blank, and drops a
            // blank of the standard format: the cell reads as empty, as it
            // should.
            if (cell.kind == CellKind::Text && cell.text.empty() && cell.format == 0) continue;
            const auto found =
                got.cells.find({SheetModel::RowOf(entry.first), SheetModel::ColumnOf(entry.first)});
            fuzz::Check(found != got.cells.end(),
                        "cell " + fuzz::CellAddress(entry.first) + " was not written");
            const fuzz::XlsxCell& c = found->second;
            const CellFormat& format = book->Format(cell.format);
            fuzz::Check(c.fontName == (format.fontName.empty() ? "Calibri" : format.fontName),
                        "font \"" + fuzz::Printable(format.fontName) + "\" reads as \"" +
                            fuzz::Printable(c.fontName) + "\"");
            if (cell.kind == CellKind::Text) {
                fuzz::Check(c.isText ? c.text == cell.text : cell.text.empty(),
                            "text \"" + fuzz::Printable(cell.text.substr(0, 200)) +
                                "\" reads as \"" + fuzz::Printable(c.text.substr(0, 200)) + "\"");
            }
        }
    }
    return 0;
}
