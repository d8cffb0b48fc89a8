// Sheet names, cell texts and font names from the input, through the
// spreadsheet server, saved as an Excel 97-2003 workbook and read back by
// our own compound file and BIFF8 reader: the file is sound, and it shows
// exactly the names and texts the workbook held. A workbook the format
// cannot hold is refused with a reason, never written cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "automation/biff8_writer.h"
#include "automation/utf.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/workbook_input.h"
#include "tests/fuzz/xls_reader.h"

namespace {

using namespace automation;

// Reports whether every cell key decodes to a row and column below the writer's BIFF8 limits. An
// empty workbook fits, so the writer must not refuse it.
bool FitsBiff8(const WorkbookModel& book) {
    for (const auto& sheet : book.sheets) {
        for (const auto& entry : sheet->cells) {
            if (SheetModel::RowOf(entry.first) >= kBiff8Rows ||
                SheetModel::ColumnOf(entry.first) >= kBiff8Columns)
                return false;
        }
    }
    return true;
}

// Resolves a cell's XF to the font name read back. Font index 4 never appears, because
// ReadBiff8Stream refuses it. Indexes above 4 are shifted down by one into the font list. For
// example, font 5 reads fontNames[4] and font 3 reads fontNames[3].
std::u16string FontOf(const fuzz::XlsBook& read, std::uint16_t xf) {
    const std::uint16_t font = read.xfFonts[xf];
    return read.fontNames[font > 4 ? font - 1 : font];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::shared_ptr<WorkbookModel> book = fuzz::BuildWorkbook(input);

    std::string error;
    // An empty result means the writer refused. The refusal is only accepted when the workbook
    // really breaks the row or column limits and a reason was given.
    const std::string file = BuildBiff8File(*book, &error);
    if (file.empty()) {
        fuzz::Check(!FitsBiff8(*book) && !error.empty(), "refused without cause: " + error);
        return 0;
    }
    // A written file must come from a workbook that fits, since a file past the limits would have
    // been cut.
    fuzz::Check(FitsBiff8(*book), "a workbook past row 65536 or column IV was written");

    std::string stream, why;
    fuzz::XlsBook read;
    // The reader takes the stream out of the compound file, then parses its records. Each step
    // reports its own reason.
    fuzz::Check(fuzz::ReadCompoundStream(file, u"Workbook", &stream, &why), why);
    fuzz::Check(fuzz::ReadBiff8Stream(stream, &read, &why), why);

    fuzz::Check(read.sheets.size() == book->sheets.size(), "sheets lost or added");
    for (std::size_t i = 0; i < book->sheets.size(); ++i) {
        const SheetModel& sheet = *book->sheets[i];
        const fuzz::XlsSheet& got = read.sheets[i];
        fuzz::Check(got.name == Utf8ToUtf16(sheet.name),
                    "sheet name \"" + fuzz::Printable(sheet.name) + "\" reads differently");
        // Unlike the xlsx target, no cell may be dropped here, so the counts must match exactly.
        fuzz::Check(got.cells.size() == sheet.cells.size(), "cells lost or added");
        for (const auto& entry : sheet.cells) {
            const Cell& cell = entry.second;
            const auto found =
                got.cells.find({SheetModel::RowOf(entry.first), SheetModel::ColumnOf(entry.first)});
            fuzz::Check(found != got.cells.end(),
                        "cell " + fuzz::CellAddress(entry.first) + " was not written");
            const fuzz::XlsCell& c = found->second;
            // Cell formats are expected to be written in model order after 15 earlier XFs. For
            // example, format 0 must read as XF 15 and format 2 as XF 17.
            fuzz::Check(c.xf == 15 + cell.format, "a cell has another format");
            const CellFormat& format = book->Format(cell.format);
            // A format without a font name must read back as Arial.
            fuzz::Check(FontOf(read, c.xf) ==
                            (format.fontName.empty() ? u"Arial" : Utf8ToUtf16(format.fontName)),
                        "font \"" + fuzz::Printable(format.fontName) + "\" reads differently");
            if (cell.kind == CellKind::Text) {
                fuzz::Check(
                    c.kind == fuzz::XlsCell::Kind::Text && c.text == Utf8ToUtf16(cell.text),
                    "text \"" + fuzz::Printable(cell.text.substr(0, 200)) + "\" reads differently");
            } else {
                // Any model cell that is not text must be a blank, and it must read back as a
                // blank.
                fuzz::Check(cell.kind == CellKind::Blank && c.kind == fuzz::XlsCell::Kind::Blank,
                            "a cell of another kind");
            }
        }
    }
    return 0;
}
