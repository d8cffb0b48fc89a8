#include "tests/automation/export_script.h"

#include <cstdio>

#include "app/output/excel_wrappers.h"
#include "app/output/record_sheet.h"
#include "automation/com_runtime.h"
#include "automation/excel_dispids.h"
#include "automation/variant.h"

namespace automation::testing {

namespace {

using namespace excel;

// One dispatch reference, as the export's wrapper classes hold it.
class Ref {
  public:
    Ref() = default;
    explicit Ref(DispatchPtr p) : p_(std::move(p)) {}
    Status Get(DispId id, Ref* out, std::vector<Variant> args = {}) {
        Variant v;
        Status s = p_->Invoke(id, InvokeKind::PropertyGet, args, &v);
        if (s.ok()) out->p_ = v.object();
        return s;
    }
    Status Put(DispId id, std::vector<Variant> args) {
        return p_->Invoke(id, InvokeKind::PropertyPut, args, nullptr);
    }
    Status Call(DispId id, std::vector<Variant> args = {}, Variant* result = nullptr) {
        return p_->Invoke(id, InvokeKind::Method, args, result);
    }
    Status GetValue(DispId id, Variant* out) {
        return p_->Invoke(id, InvokeKind::PropertyGet, {}, out);
    }
    const DispatchPtr& get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    DispatchPtr p_;
};

#define TRY(expr)                          \
    do {                                   \
        Status status_ = (expr);           \
        if (!status_.ok()) return status_; \
    } while (0)

Status Export(const ExportInput& in, Ref& app) {
    const Variant missing = Variant::Missing();
    Ref books, book, sheets, sheet;
    CRange range;  // the export's working range, held until the end as there
    TRY(app.Put(kVisible, {Variant::Bool(false)}));
    TRY(app.Get(kWorkbooks, &books));
    Variant made;
    TRY(books.Call(kAdd, {missing}, &made));
    book = Ref(made.object());
    Variant name;
    TRY(book.GetValue(kName, &name));
    TRY(book.Get(kWorksheets, &sheets));
    Variant count;
    TRY(sheets.GetValue(kCount, &count));
    for (std::int16_t index : {std::int16_t{3}, std::int16_t{2}}) {
        if (count.i4() < index) continue;
        TRY(sheets.Get(kItem, &sheet, {Variant::I2(index)}));
        TRY(sheet.Call(kDelete));
    }
    TRY(sheets.Get(kItem, &sheet, {Variant::I2(1)}));
    if (!in.rows.empty()) {
        RecordBook records;
        for (auto row = in.rows.rbegin(); row != in.rows.rend(); ++row) records.Put(*row);
        const RecordSheetTexts texts{in.start, in.operatorText, in.headers};
        CWorksheet filled;
        filled.AttachDispatch(sheet.get());
        TRY(FillRecordSheet(filled, range, records, texts, nullptr));
        if (!in.path.empty()) {
            TRY(book.Call(kSaveAs,
                          {Variant::Bstr(in.path), missing, missing, missing, missing, missing,
                           Variant::I4(0), missing, missing, missing, missing, missing}));
        }
    }
    TRY(book.Call(kClose, {Variant::I4(0), name, missing}));
    TRY(books.Call(kClose));
    TRY(app.Call(kQuit));
    return Status::Ok();
}

#undef TRY

}  // namespace

std::tm ExportStart() {
    std::tm start{};
    start.tm_year = 2014 - 1900;
    start.tm_mon = 8 - 1;
    start.tm_mday = 10;
    start.tm_hour = 9;
    start.tm_min = 5;
    start.tm_sec = 3;
    return start;
}

std::vector<Record> SampleRecords(int count, const std::string& operatorText) {
    std::vector<Record> rows;
    rows.reserve(static_cast<std::size_t>(count));
    std::int32_t sum = 0;
    for (int n = 1; n <= count; ++n) sum += 100 + n % 7;
    for (int n = count; n >= 1; --n) {
        const int quantity = 100 + n % 7;
        char time[32];
        std::snprintf(time, sizeof time, "2014-08-10 %02d:%02d:%02d", (n / 3600) % 24,
                      (n / 60) % 60, n % 60);
        rows.push_back(Record{n, std::to_string(quantity), sum, operatorText, time});
        sum -= quantity;
    }
    return rows;
}

Status RunExport(const ExportInput& input) {
    InitializeThread();
    DispatchPtr object;
    Status status = CreateObject(kExcelProgId, &object);
    if (status.ok()) {
        Ref app(object);
        object.reset();
        status = Export(input, app);
        if (!status.ok()) app.Call(kQuit);
    }
    UninitializeThread();
    return status;
}

}  // namespace automation::testing
