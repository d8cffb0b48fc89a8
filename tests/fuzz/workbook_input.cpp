/*
 * Builds a workbook from fuzz input by driving the in-process Excel server only through its
 * dispatch interface. It creates the application, adds one workbook, then makes up to 24 steps,
 * each on sheet 1, 2 or 3: renaming the sheet, setting a range's font name, or setting a cell's
 * value. It then hands back the model behind the book, so a target can compare what the model
 * holds with what the server was asked to do. CellAddress turns a model cell key back into a
 * single-cell address.
 */
#include "tests/fuzz/workbook_input.h"

#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/excel_dispids.h"
#include "automation/excel_server.h"
#include "automation/variant.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace {

using namespace automation;
using namespace automation::excel;

// Every get here must yield an object, and the target fails otherwise, so callers can chain the
// next Invoke on the result without a null check.
DispatchPtr Get(const DispatchPtr& object, DispId id, std::vector<Variant> args = {}) {
    Variant result;
    const Status s = object->Invoke(id, InvokeKind::PropertyGet, args, &result);
    Check(s.ok() && result.object() != nullptr,
          std::string("the server refused a get of ") + object->TypeName() + ": " + s.text);
    return result.object();
}

// A cell address, mostly near A1 but now and then anywhere on the grid, so
// both the binary format's row and column limits are met.
std::string Address(FuzzedDataProvider& input) {
    // About one address in 32 is drawn from the whole grid; the rest stay in rows 1 to 40 and
    // columns 1 to 12.
    const bool far = input.ConsumeIntegralInRange(0, 31) == 0;
    const std::int32_t row =
        far ? input.ConsumeIntegralInRange(1, kSheetRows) : input.ConsumeIntegralInRange(1, 40);
    const std::int32_t col =
        far ? input.ConsumeIntegralInRange(1, kSheetColumns) : input.ConsumeIntegralInRange(1, 12);
    // Rows and columns are drawn one-based, but ColumnLetters is passed col - 1.
    return ColumnLetters(col - 1) + std::to_string(row);
}

std::string Text(FuzzedDataProvider& input) {
    std::string piece = input.ConsumeRandomLengthString(48);
    if (input.ConsumeIntegralInRange(0, 15) != 0) return piece;
    // Long: a piece repeated, up to just past the longest cell text.
    const int times = input.ConsumeIntegralInRange(1, 34000);
    std::string text;
    while (!piece.empty() && static_cast<int>(text.size()) < times) text += piece;
    return text;
}

}  // namespace

std::shared_ptr<WorkbookModel> BuildWorkbook(FuzzedDataProvider& input) {
    const DispatchPtr app = CreateExcelApplication();
    Variant made;
    Check(Get(app, kWorkbooks)->Invoke(kAdd, InvokeKind::Method, {Variant::Missing()}, &made).ok(),
          "Workbooks.Add refused");
    const DispatchPtr book = made.object();
    const DispatchPtr sheets = Get(book, kWorksheets);

    const int steps = input.ConsumeIntegralInRange(1, 24);
    for (int i = 0; i < steps && input.remaining_bytes() > 0; ++i) {
        const DispatchPtr sheet =
            Get(sheets, kItem, {Variant::I2(input.ConsumeIntegralInRange<std::int16_t>(1, 3))});
        // Cases 2 and 3 both set a value, so half of all steps write a cell.
        switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0:
                // The put's status is not checked, so the server may refuse a name without failing
                // the target.
                sheet->Invoke(kName, InvokeKind::PropertyPut, {Variant::Bstr(Text(input))},
                              nullptr);
                break;
            case 1: {
                const DispatchPtr range = Get(sheet, kRange, {Variant::Bstr(Address(input))});
                Get(range, kFont)
                    ->Invoke(kName, InvokeKind::PropertyPut,
                             {Variant::Bstr(input.ConsumeRandomLengthString(40))}, nullptr);
                break;
            }
            default: {
                const DispatchPtr range = Get(sheet, kRange, {Variant::Bstr(Address(input))});
                range->Invoke(kValue, InvokeKind::PropertyPut, {Variant::Bstr(Text(input))},
                              nullptr);
                break;
            }
        }
    }
    const std::shared_ptr<WorkbookModel> model = WorkbookModelOf(book);
    Check(model != nullptr, "no model behind the workbook");
    return model;
}

std::string CellAddress(std::uint64_t key) {
    const std::int32_t row = SheetModel::RowOf(key), col = SheetModel::ColumnOf(key);
    return RectAddress(CellRect{row, col, row, col});
}

}  // namespace fuzz
