// The dispatcher of the in-process server: one generic step from a call to
// the handler its member row names (server_object.h).
#include "automation/excel_server.h"

#include <array>
#include <cstdio>

#include "automation/server_object.h"

namespace automation {
namespace server {

namespace {

// The table is sized as Interior's value plus one, so no ObjectKind used to index it may exceed
// Interior.
constexpr std::size_t kKinds = static_cast<std::size_t>(ObjectKind::Interior) + 1;

std::string Hex(DispId id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(id));
    return buffer;
}

// The rows of every part, grouped by object kind, in table order.
const std::vector<const MemberRow*>& RowsOf(ObjectKind kind) {
    // Built once, on first use, from the four part tables. Each row is filed under its object kind
    // in the parts' order, and the stored pointers stay valid only as long as those tables do.
    static const auto table = [] {
        std::array<std::vector<const MemberRow*>, kKinds> byKind;
        for (const auto* part : {&BookRows(), &SaveRows(), &RangeRows(), &FormatRows()}) {
            for (const MemberRow& row : *part) {
                byKind[static_cast<std::size_t>(row.object)].push_back(&row);
            }
        }
        return byKind;
    }();
    return table[static_cast<std::size_t>(kind)];
}

// A quit application, a closed workbook and a deleted sheet refuse every call.
Status Alive(const Target& target) {
    // The application is checked first, so after Quit every object reports the quit, even one
    // whose workbook was closed earlier.
    if (target.app->quit) return Status::Error(hr::kDisconnected, "the application has quit.");
    if (target.book && !target.book->open) {
        return Status::Error(hr::kDisconnected, "the workbook has been closed.");
    }
    if (target.sheet && target.sheet->deleted) {
        return Status::Error(hr::kDisconnected, "the worksheet has been deleted.");
    }
    return Status::Ok();
}

class ServerObject : public Dispatch {
  public:
    ServerObject(ObjectKind kind, Target target) : kind_(kind), target_(std::move(target)) {}

    const char* TypeName() const override { return ObjectKindName(kind_); }
    ObjectKind kind() const { return kind_; }
    const Target& target() const { return target_; }

    std::string MemberName(DispId id) const override {
        for (const MemberRow* row : RowsOf(kind_)) {
            if (row->id == id) return row->name;
        }
        return std::string();
    }

    Status Invoke(DispId id, InvokeKind kind, const std::vector<Variant>& args,
                  Variant* result) override {
        Variant scratch;
        Variant* out = result ? result : &scratch;
        *out = Variant();
        // `member` is the first row with the identifier and is used only to name it in errors.
        // `call` is the row matching both identifier and call kind, the last one if several match.
        // Neither set means an unknown identifier; only `call` unset means a known member called
        // the wrong way, such as Application.Visible called as a method.
        const MemberRow* member = nullptr;
        const MemberRow* call = nullptr;
        for (const MemberRow* row : RowsOf(kind_)) {
            if (row->id != id) continue;
            if (!member) member = row;
            if (row->kind == kind) call = row;
        }
        if (!member) {
            return Status::Error(hr::kMemberNotFound,
                                 std::string(TypeName()) +
                                     " has no member with dispatch identifier " + Hex(id) + ".");
        }
        if (!call) {
            return Status::Error(hr::kMemberNotFound,
                                 std::string(TypeName()) + "." + member->name + " (" + Hex(id) +
                                     ") cannot be called as " + InvokeKindName(kind) + ".");
        }
        // Liveness is checked only after the member is found, so an unknown identifier on a closed
        // workbook still reports the member error. The state error gets its prefix here, for
        // example "Workbook.Name: the workbook has been closed."
        Status alive = Alive(target_);
        if (!alive.ok()) {
            alive.text = std::string(TypeName()) + "." + call->name + ": " + alive.text;
            return alive;
        }
        // Arguments are checked against the row's shape before the handler runs. A handler that
        // fails after writing has its value dropped.
        const Args checked(args, TypeName(), call->name);
        Status status = checked.Check(call->args);
        if (status.ok()) status = call->handler(target_, checked, out);
        if (!status.ok()) *out = Variant();
        return status;
    }

  private:
    ObjectKind kind_;
    Target target_;
};

}  // namespace

const char* ObjectKindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Application:
            return "Application";
        case ObjectKind::Workbooks:
            return "Workbooks";
        case ObjectKind::Workbook:
            return "Workbook";
        case ObjectKind::Worksheets:
            return "Worksheets";
        case ObjectKind::Worksheet:
            return "Worksheet";
        case ObjectKind::Range:
            return "Range";
        case ObjectKind::Font:
            return "Font";
        case ObjectKind::Interior:
            return "Interior";
    }
    return "Object";
}

// Each call makes a new object. Two objects made from the same target share application, workbook
// and sheet state through the target's shared pointers.
Variant NewObject(ObjectKind kind, Target target) {
    return Variant::Object(std::make_shared<ServerObject>(kind, std::move(target)));
}

// Null unless `value` holds a Range object of this server; the pointer lives as long as that
// object does.
const Target* RangeTargetOf(const Variant& value) {
    auto* object = dynamic_cast<ServerObject*>(value.object().get());
    return object && object->kind() == ObjectKind::Range ? &object->target() : nullptr;
}

}  // namespace server

// Each Application gets its own AppState, so separate creations share no workbooks.
DispatchPtr CreateExcelApplication() {
    server::Target app;
    app.app = std::make_shared<server::AppState>();
    return server::NewObject(server::ObjectKind::Application, std::move(app)).object();
}

ServerFactory ExcelServerFactory() {
    return [](Status*) { return CreateExcelApplication(); };
}

// Uses shared_ptr's aliasing constructor: the result points at the model but shares ownership of
// the whole BookState, so it stays valid after the server object and the workbook's list entry are
// gone. Any server object whose target carries a workbook qualifies, worksheets included.
std::shared_ptr<WorkbookModel> WorkbookModelOf(const DispatchPtr& object) {
    auto* served = dynamic_cast<server::ServerObject*>(object.get());
    if (!served || !served->target().book) return nullptr;
    const auto& book = served->target().book;
    return std::shared_ptr<WorkbookModel>(book, &book->model);
}

}  // namespace automation
