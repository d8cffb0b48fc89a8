// Worksheet and Range: cells, their values, sizes and merging. Range
// formats (alignment, Font, Interior) are in server_format.cpp.
#include <algorithm>
#include <cmath>

#include "automation/server_object.h"
#include "automation/utf.h"

namespace automation {
namespace server {

namespace {

using namespace excel;

// Zero-based bounds that include both ends and cover every row and column of the sheet.
constexpr CellRect kWholeSheet{0, 0, kSheetRows - 1, kSheetColumns - 1};

// Copies the whole Target, so the new range keeps the same app, book and sheet pointers and is
// refused once they close or are deleted. Only the rect and the shape change.
Variant NewRange(const Target& self, const CellRect& rect, RangeShape shape) {
    Target target = self;
    target.rect = rect;
    target.shape = shape;
    return NewObject(ObjectKind::Range, std::move(target));
}

// ---------------------------------------------------------------- values

Status ValueToCell(const Args& args, std::size_t i, Cell* cell) {
    const Variant& v = args[i];
    *cell = Cell{};
    switch (v.type()) {
        case VarType::Empty:
            // Empty yields a blank cell, so putting Empty clears the value.
            return Status::Ok();
        case VarType::Bstr: {
            // The text is repaired first, and the limit is then checked on the repaired text's
            // UTF-16 length.
            std::string text = SanitizeUtf8(v.bstr());
            if (Utf16Length(text) > kMaxCellText) {
                return args.Fail(hr::kException,
                                 "a cell holds at most 32767 characters; the text has " +
                                     std::to_string(Utf16Length(text)) + ".");
            }
            cell->kind = CellKind::Text;
            cell->text = std::move(text);
            return Status::Ok();
        }
        // I2 and I4 are both read through i4() and stored as a number.
        case VarType::I2:
        case VarType::I4:
            cell->kind = CellKind::Number;
            cell->number = v.i4();
            return Status::Ok();
        case VarType::R8:
            // NaN and infinities are refused as a type mismatch, not as an exception.
            if (!std::isfinite(v.r8()))
                return args.Fail(hr::kTypeMismatch, "the number is not finite.");
            cell->kind = CellKind::Number;
            cell->number = v.r8();
            return Status::Ok();
        case VarType::Bool:
            cell->kind = CellKind::Boolean;
            // Booleans are stored as the number 1 or 0 with the Boolean kind, which CellToValue
            // turns back into a Bool.
            cell->number = v.boolean() ? 1 : 0;
            return Status::Ok();
        default:
            return args.Fail(hr::kTypeMismatch, v.Describe() + " cannot be put into a cell.");
    }
}

// A null cell reads as an empty variant. Numbers always come back as R8, so an I4 that was put
// reads back as a double.
Variant CellToValue(const Cell* cell) {
    if (!cell) return Variant();
    switch (cell->kind) {
        case CellKind::Text:
            return Variant::Bstr(cell->text);
        case CellKind::Number:
            return Variant::R8(cell->number);
        case CellKind::Boolean:
            return Variant::Bool(cell->number != 0);
        case CellKind::Blank:
            break;
    }
    return Variant();
}

// ---------------------------------------------------------------- Worksheet

Status WorksheetNameGet(const Target& self, const Args&, Variant* result) {
    *result = Variant::Bstr(self.sheet->name);
    return Status::Ok();
}

// The Name put row declares T::Any, so the type is checked here, and a non-text value gets its own
// type-mismatch message.
Status WorksheetNamePut(const Target& self, const Args& args, Variant*) {
    if (args[0].type() != VarType::Bstr) {
        return args.Fail(hr::kTypeMismatch,
                         "a sheet name is a text, not " + args[0].Describe() + ".");
    }
    const std::string name = SanitizeUtf8(args[0].bstr());
    // An empty result means the name is accepted; any other text is the refusal.
    const std::string problem = SheetNameProblem(self.book->model, self.sheet.get(), name);
    if (!problem.empty()) return args.Fail(hr::kException, problem);
    // The name is set on the shared SheetModel, so every object that holds this sheet sees it.
    self.sheet->name = name;
    return Status::Ok();
}

Status WorksheetDelete(const Target& self, const Args& args, Variant*) {
    auto& sheets = self.book->model.sheets;
    // The last sheet of a workbook is refused, and its name is given in the message.
    if (sheets.size() <= 1) {
        return args.Fail(hr::kException, "a workbook must keep at least one worksheet; \"" +
                                             self.sheet->name + "\" is the last one.");
    }
    // The sheet is removed from the model's list by shared_ptr identity.
    sheets.erase(std::remove(sheets.begin(), sheets.end(), self.sheet), sheets.end());
    // The flag marks the SheetModel that other objects still hold, so their later calls on it are
    // refused.
    self.sheet->deleted = true;
    return Status::Ok();
}

// Cells, Columns and Rows: the whole sheet, counted by cell, column or row.
template <RangeShape shape>
Status WorksheetWhole(const Target& self, const Args&, Variant* result) {
    *result = NewRange(self, kWholeSheet, shape);
    return Status::Ok();
}

Status WorksheetUsedRange(const Target& self, const Args&, Variant* result) {
    *result = NewRange(self, self.sheet->UsedRange(), RangeShape::Cells);
    return Status::Ok();
}

// Cell1 and Cell2 are each an address text or a Range of this sheet; the
// result spans both.
Status WorksheetRange(const Target& self, const Args& args, Variant* result) {
    // Each given argument fills the next slot, and count says how many slots are filled. Missing
    // arguments are skipped, so Range(missing, "B2") puts B2 in rects[0].
    CellRect rects[2];
    std::size_t count = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!args.Has(i)) continue;
        const Variant& v = args[i];
        if (v.type() == VarType::Bstr) {
            if (!ParseRectAddress(v.bstr(), &rects[count])) {
                return args.Fail(hr::kException,
                                 "\"" + SanitizeUtf8(v.bstr()) + "\" is not a cell reference.");
            }
        } else if (const Target* range = RangeTargetOf(v)) {
            // The sheets are compared by pointer identity, not by name.
            if (range->sheet != self.sheet) {
                return args.Fail(hr::kException, "argument " + std::to_string(i + 1) +
                                                     " is a range of another sheet.");
            }
            rects[count] = range->rect;
        } else {
            return args.Fail(hr::kTypeMismatch, "argument " + std::to_string(i + 1) + " (" +
                                                    v.Describe() +
                                                    ") is neither a cell reference nor a Range.");
        }
        ++count;
    }
    CellRect box = rects[0];
    // For two references the result is their bounding box. For example, "A1:B2" and "C5" give rows
    // 0 to 4 and columns 0 to 2, which is A1:C5.
    if (count == 2) {
        box.top = std::min(box.top, rects[1].top);
        box.left = std::min(box.left, rects[1].left);
        box.bottom = std::max(box.bottom, rects[1].bottom);
        box.right = std::max(box.right, rects[1].right);
    }
    *result = NewRange(self, box, RangeShape::Cells);
    return Status::Ok();
}

// ---------------------------------------------------------------- Range

// The range that Item(args[0], args[1]) names; `indexes` is how many of the
// arguments are indexes (one or two).
Status Locate(const Target& self, const Args& args, std::size_t indexes, CellRect* target,
              RangeShape* shape) {
    const CellRect& rect = self.rect;
    // The first index is read here because the Item put row types only it; the put's second
    // argument may be a column or the value.
    if (Status s = args.Read(0, ArgType::Int); !s.ok()) return s;
    const std::int32_t first = args.Int(0);
    // The two-index form (row, column) counts from the range's top-left cell, starting at 1.
    if (indexes == 2 && args.Has(1)) {
        if (Status s = args.Read(1, ArgType::Int); !s.ok()) return s;
        const std::int32_t second = args.Int(1);
        // Relative to the top-left cell; may reach outside the range.
        const std::int64_t row = static_cast<std::int64_t>(rect.top) + first - 1;
        const std::int64_t col = static_cast<std::int64_t>(rect.left) + second - 1;
        if (row < 0 || row >= kSheetRows || col < 0 || col >= kSheetColumns) {
            return args.Fail(hr::kBadIndex, "cell (" + std::to_string(first) + ", " +
                                                std::to_string(second) + ") of " +
                                                RectAddress(rect) + " lies outside the sheet.");
        }
        const auto r = static_cast<std::int32_t>(row);
        const auto c = static_cast<std::int32_t>(col);
        *target = CellRect{r, c, r, c};
        *shape = RangeShape::Cells;
        return Status::Ok();
    }
    // In the one-index form the index must be at least 1, and it is then made zero-based.
    if (first < 1) {
        return args.Fail(hr::kBadIndex, "index " + std::to_string(first) + " is below 1.");
    }
    const std::int64_t index = first - 1;
    std::int64_t row = 0, col = 0;
    switch (self.shape) {
        case RangeShape::Columns:
            // For a Columns range the index counts whole columns from the left edge. For example,
            // Columns.Item(3) on the whole sheet is column 2, which is C.
            col = rect.left + index;
            // Leaving the switch with break reaches the shared out-of-sheet refusal at its end.
            if (col >= kSheetColumns) break;
            *target = CellRect{0, static_cast<std::int32_t>(col), kSheetRows - 1,
                               static_cast<std::int32_t>(col)};
            *shape = RangeShape::Columns;
            return Status::Ok();
        case RangeShape::Rows:
            row = rect.top + index;
            if (row >= kSheetRows) break;
            *target = CellRect{static_cast<std::int32_t>(row), 0, static_cast<std::int32_t>(row),
                               kSheetColumns - 1};
            *shape = RangeShape::Rows;
            return Status::Ok();
        // For Cells the index runs row by row across the range's width. In B2:D5 (left 1, right 3,
        // width 3), Item(5) gives index 4, which is row top+1 and column left+1: C3. Only the
        // sheet's bottom limits the row, not the range's.
        case RangeShape::Cells: {
            const std::int64_t width = rect.right - rect.left + 1;
            row = rect.top + index / width;
            col = rect.left + index % width;
            if (row >= kSheetRows) break;
            *target = CellRect{static_cast<std::int32_t>(row), static_cast<std::int32_t>(col),
                               static_cast<std::int32_t>(row), static_cast<std::int32_t>(col)};
            *shape = RangeShape::Cells;
            return Status::Ok();
        }
    }
    return args.Fail(hr::kBadIndex, "index " + std::to_string(first) + " lies outside the sheet.");
}

// The value is converted once and the same Cell is written to every cell of the target.
Status PutValue(const Target& self, const Args& args, std::size_t valueIndex,
                const CellRect& target) {
    Cell cell;
    // The conversion runs before the size check, so a bad value is reported even for an oversized
    // range.
    if (Status s = ValueToCell(args, valueIndex, &cell); !s.ok()) return s;
    // Caps the cells written per call at kMaxCellsPerCall; whether Cells.Value = x on the whole
    // sheet passes depends on that limit.
    if (target.Area() > kMaxCellsPerCall) {
        return args.Fail(hr::kException, "at most " + std::to_string(kMaxCellsPerCall) +
                                             " cells can be set in one call.");
    }
    for (std::int32_t row = target.top; row <= target.bottom; ++row) {
        for (std::int32_t col = target.left; col <= target.right; ++col) {
            SetCellValue(*self.sheet, row, col, cell);
        }
    }
    return Status::Ok();
}

Status RangeItemGet(const Target& self, const Args& args, Variant* result) {
    CellRect target;
    RangeShape shape = RangeShape::Cells;
    if (Status s = Locate(self, args, 2, &target, &shape); !s.ok()) return s;
    *result = NewRange(self, target, shape);
    return Status::Ok();
}

// Row[, Column], value.
Status RangeItemPut(const Target& self, const Args& args, Variant*) {
    CellRect target;
    RangeShape shape = RangeShape::Cells;
    // The last argument is the value, so the others are indexes: Item(3) = v has one index and
    // Item(2, 3) = v has two.
    if (Status s = Locate(self, args, args.size() - 1, &target, &shape); !s.ok()) return s;
    return PutValue(self, args, args.size() - 1, target);
}

Status RangeValueGet(const Target& self, const Args& args, Variant* result) {
    // Only a one-cell range can be read, and a cell that Find does not return reads as Empty.
    if (self.rect.Area() != 1) {
        return args.Fail(hr::kException,
                         "reading the values of several cells at once is not supported.");
    }
    *result = CellToValue(self.sheet->Find(self.rect.top, self.rect.left));
    return Status::Ok();
}

// Writes the value to every cell of the range, subject to PutValue's cap.
Status RangeValuePut(const Target& self, const Args& args, Variant*) {
    return PutValue(self, args, 0, self.rect);
}

Status RangeAddress(const Target& self, const Args&, Variant* result) {
    *result = Variant::Bstr(RectAddress(self.rect));
    return Status::Ok();
}

// Reports the width of the leftmost column only; a column without its own entry has the sheet's
// standardWidth.
Status RangeColumnWidthGet(const Target& self, const Args&, Variant* result) {
    const SheetModel& sheet = *self.sheet;
    auto it = sheet.columnWidths.find(self.rect.left);
    *result = Variant::R8(it == sheet.columnWidths.end() ? sheet.standardWidth : it->second);
    return Status::Ok();
}

Status RangeColumnWidthPut(const Target& self, const Args& args, Variant*) {
    const double width = args.Double(0);
    if (width < 0 || width > 255)
        return args.Fail(hr::kException, "a column width is 0 to 255 characters.");
    SheetModel& sheet = *self.sheet;
    // When rect.WholeRows() holds, the width becomes the sheet's standard and every per-column
    // entry is dropped, so all columns take it.
    if (self.rect.WholeRows()) {
        sheet.standardWidth = width;
        sheet.columnWidths.clear();
        return Status::Ok();
    }
    // Otherwise each column of the range gets its own entry.
    for (std::int32_t col = self.rect.left; col <= self.rect.right; ++col)
        sheet.columnWidths[col] = width;
    return Status::Ok();
}

Status RangeRowHeightGet(const Target& self, const Args&, Variant* result) {
    const SheetModel& sheet = *self.sheet;
    auto it = sheet.rowHeights.find(self.rect.top);
    // A standard height of 0 or less reads as 12.75.
    const double standard = sheet.standardHeight > 0 ? sheet.standardHeight : 12.75;
    *result = Variant::R8(it == sheet.rowHeights.end() ? standard : it->second);
    return Status::Ok();
}

Status RangeRowHeightPut(const Target& self, const Args& args, Variant*) {
    double height = args.Double(0);
    if (height < 0 || height > 409.5)
        return args.Fail(hr::kException, "a row height is 0 to 409.5 points.");
    // Worked example: 15.03 × 20 = 300.6, which rounds to 301, and 301 / 20 = 15.05.
    height = std::round(height * 20) / 20;  // kept in twips
    SheetModel& sheet = *self.sheet;
    // When rect.WholeColumns() holds, the height becomes the standard and every per-row entry is
    // dropped.
    if (self.rect.WholeColumns()) {
        sheet.standardHeight = height;
        sheet.rowHeights.clear();
        return Status::Ok();
    }
    // Otherwise each row of the range gets its own map entry.
    for (std::int32_t row = self.rect.top; row <= self.rect.bottom; ++row)
        sheet.rowHeights[row] = height;
    return Status::Ok();
}

// Across.
Status RangeMerge(const Target& self, const Args& args, Variant*) {
    // The optional Across argument defaults to false when it is missing.
    const bool across = args.Has(0) && args.Bool(0);
    // The same per-call cap as PutValue applies to the number of cells merged.
    if (self.rect.Area() > kMaxCellsPerCall) {
        return args.Fail(hr::kException, "at most " + std::to_string(kMaxCellsPerCall) +
                                             " cells can be merged in one call.");
    }
    MergeCells(*self.sheet, self.rect, across);
    return Status::Ok();
}

}  // namespace

// A static table built on the first call. Range takes untyped arguments because each one may be
// text or a Range. Item put types only its first argument, because the second may be a column or
// the value.
const std::vector<MemberRow>& RangeRows() {
    using K = ObjectKind;
    using T = ArgType;
    static const std::vector<MemberRow> rows = {
        {K::Worksheet, kName, "Name", kGet, kNoArgs, WorksheetNameGet},
        {K::Worksheet, kName, "Name", kPut, OneArg(T::Any), WorksheetNamePut},
        {K::Worksheet, kDelete, "Delete", kMethod, kNoArgs, WorksheetDelete},
        {K::Worksheet, kCells, "Cells", kGet, kNoArgs, WorksheetWhole<RangeShape::Cells>},
        {K::Worksheet, kColumns, "Columns", kGet, kNoArgs, WorksheetWhole<RangeShape::Columns>},
        {K::Worksheet, kRows, "Rows", kGet, kNoArgs, WorksheetWhole<RangeShape::Rows>},
        {K::Worksheet, kRange, "Range", kGet, {1, 2, {}}, WorksheetRange},
        {K::Worksheet, kUsedRange, "UsedRange", kGet, kNoArgs, WorksheetUsedRange},
        {K::Range, kItem, "Item", kGet, {1, 2, {T::Int, T::Int}}, RangeItemGet},
        {K::Range, kItem, "Item", kPut, {2, 3, {T::Int, T::Any}}, RangeItemPut},
        {K::Range, kValue, "Value", kGet, kNoArgs, RangeValueGet},
        {K::Range, kValue, "Value", kPut, OneArg(T::Any), RangeValuePut},
        {K::Range, kAddress, "Address", kGet, kNoArgs, RangeAddress},
        {K::Range, kColumnWidth, "ColumnWidth", kGet, kNoArgs, RangeColumnWidthGet},
        {K::Range, kColumnWidth, "ColumnWidth", kPut, OneArg(T::Double), RangeColumnWidthPut},
        {K::Range, kRowHeight, "RowHeight", kGet, kNoArgs, RangeRowHeightGet},
        {K::Range, kRowHeight, "RowHeight", kPut, OneArg(T::Double), RangeRowHeightPut},
        {K::Range, kMerge, "Merge", kMethod, {0, 1, {T::Bool, T::Any}}, RangeMerge},
    };
    return rows;
}

}  // namespace server
}  // namespace automation
