// The formats of a range: its alignment, and the Font and Interior objects,
// which both stand for the format of every cell of one range and read it
// from the top-left cell.
#include <cmath>
#include <utility>

#include "automation/palette.h"
#include "automation/server_object.h"
#include "automation/utf.h"

namespace automation {
namespace server {

namespace {

using namespace excel;

// Looks up the format index of the range's top-left cell on the sheet and resolves it in the
// workbook's format table. Every getter in this file reads only this cell, so a range whose cells
// differ reports the top-left one. Both book and sheet must be set, as they are for Range, Font
// and Interior targets.
const CellFormat& TopLeftFormat(const Target& self) {
    return self.book->model.Format(self.sheet->FormatAt(self.rect.top, self.rect.left));
}

// ---------------------------------------------------------------- alignment

// An alignment property: the constants and the model's alignments side by
// side, the field of the format it sets, and what a cell without one shows.
template <typename Align>
struct AlignmentProperty {
    // Pointer to the CellFormat member this property covers: the getter reads through it and the
    // setter writes through it.
    Align CellFormat::*field;
    const char* what;
    // What the getter reports when the cell's alignment matches none of the pairs in constants.
    std::int32_t fallback;
    // Pairs of automation constant and model alignment. The getter searches them by alignment and
    // the setter by constant, so one list serves both directions.
    std::vector<std::pair<std::int32_t, Align>> constants;
};

// Horizontal maps HAlign::General explicitly and also falls back to kAlignGeneral.
const AlignmentProperty<HAlign> kHorizontal{&CellFormat::hAlign,
                                            "horizontal",
                                            kAlignGeneral,
                                            {
                                                {kAlignGeneral, HAlign::General},
                                                {kAlignLeft, HAlign::Left},
                                                {kAlignCenter, HAlign::Center},
                                                {kAlignRight, HAlign::Right},
                                                {kAlignFill, HAlign::Fill},
                                                {kAlignJustify, HAlign::Justify},
                                                {kAlignCenterAcrossSelection, HAlign::CenterAcross},
                                                {kAlignDistributed, HAlign::Distributed},
                                            }};

// Vertical has no General entry, so a VerticalAlignment put with kAlignGeneral is refused unless
// that constant equals one listed here. A cell whose vertical alignment matches none of these
// pairs reads as bottom.
const AlignmentProperty<VAlign> kVertical{&CellFormat::vAlign,
                                          "vertical",
                                          kAlignBottom,
                                          {
                                              {kAlignTop, VAlign::Top},
                                              {kAlignCenter, VAlign::Center},
                                              {kAlignBottom, VAlign::Bottom},
                                              {kAlignJustify, VAlign::Justify},
                                              {kAlignDistributed, VAlign::Distributed},
                                          }};

// The property is a template parameter bound to a static object, so each instantiation is a plain
// function that fits the Handler pointer type. The getter scans every pair, and the last match
// wins.
template <const auto& property>
Status AlignmentGet(const Target& self, const Args&, Variant* result) {
    std::int32_t constant = property.fallback;
    for (const auto& [value, align] : property.constants) {
        // Compares the model alignment with the top-left cell's field, read through the
        // pointer-to-member.
        if (align == TopLeftFormat(self).*property.field) constant = value;
    }
    *result = Variant::I4(constant);
    return Status::Ok();
}

template <const auto& property>
Status AlignmentPut(const Target& self, const Args& args, Variant*) {
    // Reading without a check is sound because the put rows declare OneArg(T::Int), and the
    // dispatcher checks that before the handler runs.
    const std::int32_t wanted = args.Int(0);
    for (const auto& [value, align] : property.constants) {
        if (value == wanted) {
            // A structured binding cannot be captured by a lambda before C++20, so the alignment
            // is copied into a plain variable. The property itself needs no capture because it is
            // a template parameter.
            const auto chosen = align;
            return ChangeRangeFormat(self, args,
                                     [chosen](CellFormat& f) { f.*property.field = chosen; });
        }
    }
    // A constant missing from the list is refused with the number and the property's name, for
    // example "... is not a vertical alignment."
    return args.Fail(hr::kException,
                     std::to_string(wanted) + " is not a " + property.what + " alignment.");
}

// The Font object gets the same Target as the range, so its properties read the top-left cell and
// change every cell of this rect. It holds no copy of the format.
Status RangeFont(const Target& self, const Args&, Variant* result) {
    *result = NewObject(ObjectKind::Font, self);
    return Status::Ok();
}

// Like Font, the Interior object shares the range's Target.
Status RangeInterior(const Target& self, const Args&, Variant* result) {
    *result = NewObject(ObjectKind::Interior, self);
    return Status::Ok();
}

// ---------------------------------------------------------------- Font

Status FontNameGet(const Target& self, const Args&, Variant* result) {
    // An empty stored font name reads as "Arial".
    const CellFormat& f = TopLeftFormat(self);
    *result = Variant::Bstr(f.fontName.empty() ? "Arial" : f.fontName);
    return Status::Ok();
}

Status FontNamePut(const Target& self, const Args& args, Variant*) {
    const std::string name = args.Text(0);
    // The length is measured in UTF-16 units by Utf16Length, so the limit of 31 applies to that
    // count and not to bytes.
    if (name.empty() || Utf16Length(name) > 31) {
        return args.Fail(hr::kException, "a font name has 1 to 31 characters.");
    }
    if (HasCharacterUnfitForNames(name)) {
        return args.Fail(hr::kException,
                         "a font name cannot hold a control character, U+FFFE or U+FFFF.");
    }
    // The one validated name is written into the format of every cell in the range.
    return ChangeRangeFormat(self, args, [&](CellFormat& f) { f.fontName = name; });
}

Status FontSizeGet(const Target& self, const Args&, Variant* result) {
    // A stored size of 0 or less reads as 10 points.
    const CellFormat& f = TopLeftFormat(self);
    *result = Variant::R8(f.fontSize > 0 ? f.fontSize : 10);
    return Status::Ok();
}

Status FontSizePut(const Target& self, const Args& args, Variant*) {
    double size = args.Double(0);
    // The range is checked before rounding, so a value such as 409.01 is refused rather than
    // rounded.
    if (size < 1 || size > 409) return args.Fail(hr::kException, "a font size is 1 to 409 points.");
    // Worked example: 11.13 × 20 = 222.6, which rounds to 223, and 223 / 20 = 11.15.
    size = std::round(size * 20) / 20;  // the file formats keep twentieths of a point
    return ChangeRangeFormat(self, args, [&](CellFormat& f) { f.fontSize = size; });
}

Status FontBoldGet(const Target& self, const Args&, Variant* result) {
    *result = Variant::Bool(TopLeftFormat(self).bold);
    return Status::Ok();
}

Status FontBoldPut(const Target& self, const Args& args, Variant*) {
    const bool bold = args.Bool(0);
    return ChangeRangeFormat(self, args, [&](CellFormat& f) { f.bold = bold; });
}

Status FontColorIndexGet(const Target& self, const Args&, Variant* result) {
    // A stored index of 0 means automatic and reads back as kColorIndexAutomatic.
    const CellFormat& f = TopLeftFormat(self);
    *result = Variant::I4(f.fontColorIndex == 0 ? kColorIndexAutomatic : f.fontColorIndex);
    return Status::Ok();
}

Status FontColorIndexPut(const Target& self, const Args& args, Variant*) {
    std::int32_t index = args.Int(0);
    // Automatic is stored as 0, the same value the getter turns back into kColorIndexAutomatic.
    if (index == kColorIndexAutomatic) index = 0;
    // Because the test is skipped when index is 0, a literal 0 is also accepted and means
    // automatic. Otherwise only 1 to kPaletteSize passes.
    if (index != 0 && (index < 1 || index > kPaletteSize)) {
        return args.Fail(hr::kException, "a colour index is 1 to 56 or automatic (-4105), not " +
                                             std::to_string(index) + ".");
    }
    return ChangeRangeFormat(self, args, [&](CellFormat& f) { f.fontColorIndex = index; });
}

// ---------------------------------------------------------------- Interior

// No fill shows as white.
Status InteriorColorGet(const Target& self, const Args&, Variant* result) {
    // A negative fillRgb means no fill. Otherwise the stored RGB is turned into a colour value by
    // RgbToColorValue.
    const CellFormat& f = TopLeftFormat(self);
    *result = Variant::R8(f.fillRgb < 0 ? 0xFFFFFF
                                        : RgbToColorValue(static_cast<std::uint32_t>(f.fillRgb)));
    return Status::Ok();
}

Status InteriorColorPut(const Target& self, const Args& args, Variant*) {
    const double value = args.Double(0);
    // The value must be whole and within 0 to 0xFFFFFF. For example, 255.5 fails the floor test
    // and -1 fails the range test.
    if (value < 0 || value > 0xFFFFFF || value != std::floor(value)) {
        return args.Fail(hr::kException, "a colour value is a whole number from 0 to 16777215.");
    }
    // What is stored is the output of ColorValueToRgb, which InteriorColorGet turns back with
    // RgbToColorValue.
    const auto rgb = static_cast<std::int32_t>(ColorValueToRgb(static_cast<std::uint32_t>(value)));
    return ChangeRangeFormat(self, args, [rgb](CellFormat& f) { f.fillRgb = rgb; });
}

Status InteriorColorIndexGet(const Target& self, const Args&, Variant* result) {
    // With a fill set, the index is NearestColorIndex of the stored RGB. A colour set through
    // Color may therefore read back as an index whose palette colour differs from it.
    const CellFormat& f = TopLeftFormat(self);
    *result = Variant::I4(f.fillRgb < 0 ? kColorIndexNone
                                        : NearestColorIndex(static_cast<std::uint32_t>(f.fillRgb)));
    return Status::Ok();
}

Status InteriorColorIndexPut(const Target& self, const Args& args, Variant*) {
    const std::int32_t index = args.Int(0);
    // -1 stands for no fill, the same negative value both getters test for.
    std::int32_t rgb = -1;
    // None and automatic both clear the fill.
    if (index == kColorIndexNone || index == kColorIndexAutomatic) {
        rgb = -1;
    } else if (index >= 1 && index <= kPaletteSize) {
        // A palette index is stored as that palette entry's RGB, not as the index itself.
        rgb = static_cast<std::int32_t>(PaletteRgb(index));
    } else {
        return args.Fail(hr::kException,
                         "a colour index is 1 to 56, automatic (-4105) or none (-4142), not " +
                             std::to_string(index) + ".");
    }
    return ChangeRangeFormat(self, args, [rgb](CellFormat& f) { f.fillRgb = rgb; });
}

}  // namespace

// Passes the workbook model, the sheet and the rect to ChangeFormat along with the change. A
// failure comes back as an exception carrying the model's message, prefixed by Args::Fail with
// "Type.Member:".
Status ChangeRangeFormat(const Target& self, const Args& args,
                         const std::function<void(CellFormat&)>& change) {
    const WorkbookResult changed = ChangeFormat(self.book->model, *self.sheet, self.rect, change);
    if (!changed.ok()) return args.Fail(hr::kException, changed.message);
    return Status::Ok();
}

// Built once, on the first call, as a function-local static; later calls return the same vector.
// Each put row declares its single argument's type, which is why the handlers above read args
// without checking them.
const std::vector<MemberRow>& FormatRows() {
    using K = ObjectKind;
    using T = ArgType;
    static const std::vector<MemberRow> rows = {
        {K::Range, kHorizontalAlignment, "HorizontalAlignment", kGet, kNoArgs,
         AlignmentGet<kHorizontal>},
        {K::Range, kHorizontalAlignment, "HorizontalAlignment", kPut, OneArg(T::Int),
         AlignmentPut<kHorizontal>},
        {K::Range, kVerticalAlignment, "VerticalAlignment", kGet, kNoArgs, AlignmentGet<kVertical>},
        {K::Range, kVerticalAlignment, "VerticalAlignment", kPut, OneArg(T::Int),
         AlignmentPut<kVertical>},
        {K::Range, kFont, "Font", kGet, kNoArgs, RangeFont},
        {K::Range, kInterior, "Interior", kGet, kNoArgs, RangeInterior},
        {K::Font, kName, "Name", kGet, kNoArgs, FontNameGet},
        {K::Font, kName, "Name", kPut, OneArg(T::Text), FontNamePut},
        {K::Font, kSize, "Size", kGet, kNoArgs, FontSizeGet},
        {K::Font, kSize, "Size", kPut, OneArg(T::Double), FontSizePut},
        {K::Font, kBold, "Bold", kGet, kNoArgs, FontBoldGet},
        {K::Font, kBold, "Bold", kPut, OneArg(T::Bool), FontBoldPut},
        {K::Font, kColorIndex, "ColorIndex", kGet, kNoArgs, FontColorIndexGet},
        {K::Font, kColorIndex, "ColorIndex", kPut, OneArg(T::Int), FontColorIndexPut},
        {K::Interior, kColor, "Color", kGet, kNoArgs, InteriorColorGet},
        {K::Interior, kColor, "Color", kPut, OneArg(T::Double), InteriorColorPut},
        {K::Interior, kColorIndex, "ColorIndex", kGet, kNoArgs, InteriorColorIndexGet},
        {K::Interior, kColorIndex, "ColorIndex", kPut, OneArg(T::Int), InteriorColorIndexPut},
    };
    return rows;
}

}  // namespace server
}  // namespace automation
