// Inside the in-process spreadsheet server: its objects and the member table
// that drives them.
//
// Every object of the server (Application, Workbooks, Workbook, Worksheets,
// Worksheet, Range, Font, Interior) is one ServerObject: a kind and the
// Target it stands for. What each kind answers is a table of MemberRow, one
// row per member and call kind, giving its dispatch identifier, its
// arguments and its handler. One generic step looks the row up, checks that
// the object is still alive, checks the argument count and types, and only
// then runs the handler, so a handler sees arguments already known to be good.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/excel_dispids.h"
#include "automation/variant.h"
#include "automation/workbook_model.h"

namespace automation {
namespace server {

enum class ObjectKind {
    Application,
    Workbooks,
    Workbook,
    Worksheets,
    Worksheet,
    Range,
    Font,
    Interior,
};

// The class name a type library would report ("Workbook").
const char* ObjectKindName(ObjectKind kind);

struct BookState {
    WorkbookModel model;
    bool open = true;
};

struct AppState {
    bool visible = false;
    bool quit = false;
    int nextBookNumber = 1;
    std::vector<std::shared_ptr<BookState>> books;  // open ones, in opening order
};

// How a range was reached: Columns(i) and Rows(i) count whole columns and
// rows, any other range counts cells row by row.
enum class RangeShape { Cells, Columns, Rows };

// What one object stands for. Objects below the application hold their
// workbook, and objects on a sheet their sheet, so that a call on a closed
// workbook or a deleted sheet is refused.
struct Target {
    std::shared_ptr<AppState> app;
    std::shared_ptr<BookState> book;    // null for Application and Workbooks
    std::shared_ptr<SheetModel> sheet;  // null above the worksheet
    CellRect rect{};                    // Range, Font and Interior: the cells
    RangeShape shape = RangeShape::Cells;
};

enum class ArgType : std::uint8_t {
    Any,     // the handler looks at it itself
    Int,     // a whole number
    Double,  // a number
    Bool,    // true or false
    Text,    // a text for the workbook: malformed UTF-8 repaired
    Path,    // a file name: its bytes as given, since file names are bytes
};

// How many arguments a member takes and the types of the first ones; a type
// is checked only where the argument is given.
struct ArgShape {
    static constexpr std::size_t kTyped = 2;
    std::uint8_t least = 0;
    std::uint8_t most = 0;
    ArgType types[kTyped] = {ArgType::Any, ArgType::Any};
};

// The arguments of one call.
class Args {
  public:
    Args(const std::vector<Variant>& values, const char* type, const char* member)
        : values_(values), type_(type), member_(member) {}

    std::size_t size() const { return values_.size(); }
    const Variant& operator[](std::size_t i) const;
    bool Has(std::size_t i) const { return i < values_.size() && !values_[i].IsMissing(); }

    // A refusal of this call: "Type.Member: text".
    Status Fail(HResult code, const std::string& text) const;

    // The one argument check: count, required ones given, types.
    Status Check(const ArgShape& shape) const;
    // Argument `i` is given and converts to `type`.
    Status Read(std::size_t i, ArgType type) const;

    // The value of an argument that Check or Read accepted.
    std::int32_t Int(std::size_t i) const;
    double Double(std::size_t i) const;
    bool Bool(std::size_t i) const;
    std::string Text(std::size_t i) const;
    std::string Path(std::size_t i) const;

  private:
    const std::vector<Variant>& values_;
    const char* type_;
    const char* member_;
};

using Handler = Status (*)(const Target& self, const Args& args, Variant* result);

struct MemberRow {
    ObjectKind object;
    DispId id;
    const char* name;
    InvokeKind kind;
    ArgShape args;
    Handler handler;
};

// Short forms for the tables.
constexpr InvokeKind kGet = InvokeKind::PropertyGet;
constexpr InvokeKind kPut = InvokeKind::PropertyPut;
constexpr InvokeKind kMethod = InvokeKind::Method;
constexpr ArgShape kNoArgs{0, 0, {}};
constexpr ArgShape OneArg(ArgType type) { return ArgShape{1, 1, {type, ArgType::Any}}; }

// The rows of each part of the server, gathered by the dispatcher.
const std::vector<MemberRow>& BookRows();    // Application, Workbooks, Workbook, Worksheets
const std::vector<MemberRow>& SaveRows();    // Workbook.SaveAs, Workbook.Close
const std::vector<MemberRow>& RangeRows();   // Worksheet, Range
const std::vector<MemberRow>& FormatRows();  // Font, Interior, Range alignment

// A new object of `kind` for `target`, as a variant to hand back.
Variant NewObject(ObjectKind kind, Target target);

// The target of `value` when it is a Range of this server, else null.
const Target* RangeTargetOf(const Variant& value);

// A new workbook of `sheetCount` worksheets, added to the open ones.
std::shared_ptr<BookState> NewBook(AppState& app, int sheetCount);

// Applies `change` to the format of every cell of the target's range; a
// refusal is this call's.
Status ChangeRangeFormat(const Target& self, const Args& args,
                         const std::function<void(CellFormat&)>& change);

}  // namespace server
}  // namespace automation
