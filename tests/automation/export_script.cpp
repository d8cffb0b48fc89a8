/*
 * Replays the export's call sequence on an automation server created by ProgID: hide the
 * application, add a workbook, drop sheets 3 and 2, let FillRecordSheet fill sheet 1, optionally
 * SaveAs, then close and quit. The Ref wrapper turns each step into an Invoke that returns a
 * Status, and TRY stops at the first failure. RunExport wraps this in thread initialisation and
 * quits the application if the export fails. SampleRecords builds records in the newest-first
 * order the export receives, and OneRecordExportCalls lists the exact lines a recording server
 * should log for one record.
 */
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
    // A default Ref holds no pointer, and every call dereferences p_, so it must be filled by Get
    // or the explicit constructor first.
    Ref() = default;
    explicit Ref(DispatchPtr p) : p_(std::move(p)) {}
    // Get stores the returned object into out only when the call succeeds; on failure out keeps
    // its previous pointer.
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

// TRY returns the first failing status from the enclosing function. The do/while(0) makes it act
// as a single statement, for instance after an if.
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
    // Add is passed one missing argument, which reaches the server as the missing-parameter error
    // value seen in the expected call list.
    TRY(books.Call(kAdd, {missing}, &made));
    book = Ref(made.object());
    Variant name;
    // The name is read now because Close is later passed it as its second argument.
    TRY(book.GetValue(kName, &name));
    TRY(book.Get(kWorksheets, &sheets));
    Variant count;
    TRY(sheets.GetValue(kCount, &count));
    // Index 3 goes before 2 so the lower index still exists after the higher one is deleted. A
    // count below an index skips that delete, leaving sheet 1 in every case.
    for (std::int16_t index : {std::int16_t{3}, std::int16_t{2}}) {
        if (count.i4() < index) continue;
        TRY(sheets.Get(kItem, &sheet, {Variant::I2(index)}));
        TRY(sheet.Call(kDelete));
    }
    TRY(sheets.Get(kItem, &sheet, {Variant::I2(1)}));
    // With no rows, the workbook is added and trimmed but neither filled nor saved before closing.
    if (!in.rows.empty()) {
        RecordBook records;
        // Rows are put in reverse of their input order, so the oldest goes in first.
        for (auto row = in.rows.rbegin(); row != in.rows.rend(); ++row) records.Put(*row);
        const RecordSheetTexts texts{in.start, in.operatorText, in.headers};
        CWorksheet filled;
        // FillRecordSheet works on the wrapper type, so the same dispatch pointer is attached to a
        // CWorksheet.
        filled.AttachDispatch(sheet.get());
        TRY(FillRecordSheet(filled, range, records, texts, nullptr));
        if (!in.path.empty()) {
            // SaveAs takes twelve positional arguments. Only the path and the seventh, 0, are
            // given; the rest are missing, matching the SaveAs line in OneRecordExportCalls.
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
    // tm_year counts from 1900 and tm_mon from 0, hence the subtractions. The zero-initialisation
    // leaves the fields not set here, such as tm_isdst, at 0.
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
    // Quantities cycle as 100 + n % 7. sum starts as the total of all of them, so record n carries
    // the running total from 1 to n. For count 3, the quantities are 101, 102 and 103, so records
    // 3, 2 and 1 get 306, 203 and 101.
    for (int n = 1; n <= count; ++n) sum += 100 + n % 7;
    for (int n = count; n >= 1; --n) {
        const int quantity = 100 + n % 7;
        char time[32];
        // Record n's time is n seconds after midnight, split into hours mod 24, minutes and
        // seconds: n=1 gives 00:00:01.
        std::snprintf(time, sizeof time, "2014-08-10 %02d:%02d:%02d", (n / 3600) % 24,
                      (n / 60) % 60, n % 60);
        rows.push_back(Record{n, std::to_string(quantity), sum, operatorText, time});
        sum -= quantity;
    }
    return rows;
}

Status RunExport(const ExportInput& input) {
    // The thread is initialised before CreateObject and uninitialised on every path afterwards,
    // including when creation fails.
    InitializeThread();
    DispatchPtr object;
    Status status = CreateObject(kExcelProgId, &object);
    if (status.ok()) {
        Ref app(object);
        // After reset, app holds the only reference here. app's scope ends inside the if, so it is
        // released before UninitializeThread.
        object.reset();
        status = Export(input, app);
        // Quit's own status is ignored, so the caller sees the export's first failure.
        if (!status.ok()) app.Call(kQuit);
    }
    UninitializeThread();
    return status;
}

std::vector<std::string> OneRecordExportCalls(const std::string& path) {
    // A parameter left out reaches the server as this error value.
    const std::string missing = "ERROR 0x80020004";
    // The lines use the recording server's format, in call order. Object numbers follow first
    // sight, so each new Range takes the next number even after earlier ones are dropped. The
    // row-3 puts hold the single sample record, whose quantity and sum are both 101.
    return {
        "Application#1.Visible 0x22E put(BOOL false)",
        "Application#1.Workbooks 0x23C get() -> Workbooks#2",
        "Workbooks#2.Add 0xB5 method(" + missing + ") -> Workbook#3",
        "Workbook#3.Name 0x6E get() -> BSTR \"Book1\"",
        "Workbook#3.Worksheets 0x1EE get() -> Worksheets#4",
        "Worksheets#4.Count 0x76 get() -> I4 3",
        "Worksheets#4.Item 0xAA get(I2 3) -> Worksheet#5",
        "Worksheet#5.Delete 0x75 method()",
        "Worksheets#4.Item 0xAA get(I2 2) -> Worksheet#6",
        "Worksheet#6.Delete 0x75 method()",
        "Worksheets#4.Item 0xAA get(I2 1) -> Worksheet#7",
        "Worksheet#7.Name 0x6E put(BSTR \"20140810 090503_OPERATOR_A7\")",
        "Worksheet#7.Columns 0xF1 get() -> Range#8",
        "Range#8.Item 0xAA get(I4 1, " + missing + ") -> Range#9",
        "Range#9.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 2, " + missing + ") -> Range#10",
        "Range#10.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 3, " + missing + ") -> Range#11",
        "Range#11.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 4, " + missing + ") -> Range#12",
        "Range#12.ColumnWidth 0xF2 put(I4 20)",
        "Range#8.Item 0xAA get(I4 5, " + missing + ") -> Range#13",
        "Range#13.ColumnWidth 0xF2 put(I4 20)",
        "Worksheet#7.Range 0xC5 get(BSTR \"A1\", BSTR \"G1\") -> Range#14",
        "Range#14.Merge 0x234 method(I4 0)",
        "Range#14.RowHeight 0x110 put(I4 24)",
        "Range#14.Font 0x92 get() -> Font#15",
        "Font#15.Name 0x6E put(BSTR \"宋体\")",
        "Font#15.ColorIndex 0x61 put(I4 11)",
        "Font#15.Size 0x68 put(I4 16)",
        "Font#15.Bold 0x60 put(I4 1)",
        "Range#14.Interior 0x81 get() -> Interior#16",
        "Interior#16.Color 0x63 put(R8 52479)",
        "Range#14.Item 0xAA put(I4 1, I4 1, BSTR \"2014-08-10 09:05:03 Card Counter Record\")",
        "Worksheet#7.Range 0xC5 get(BSTR \"A2\", BSTR \"G2\") -> Range#17",
        "Range#17.RowHeight 0x110 put(I4 18)",
        "Range#17.Font 0x92 get() -> Font#18",
        "Font#18.Bold 0x60 put(I4 1)",
        "Range#17.Interior 0x81 get() -> Interior#19",
        "Interior#19.Color 0x63 put(R8 10092543)",
        "Range#17.Item 0xAA put(I4 1, I4 1, BSTR \"NUMBER\")",
        "Range#17.Item 0xAA put(I4 1, I4 2, BSTR \"SINGLE QUANTITY\")",
        "Range#17.Item 0xAA put(I4 1, I4 3, BSTR \"SUM OF COUNT\")",
        "Range#17.Item 0xAA put(I4 1, I4 4, BSTR \"OPERATOR\")",
        "Range#17.Item 0xAA put(I4 1, I4 5, BSTR \"RECORD TIME\")",
        "Worksheet#7.Cells 0xEE get() -> Range#20",
        "Range#20.Item 0xAA put(I4 3, I4 1, BSTR \"1\")",
        "Range#20.Item 0xAA put(I4 3, I4 2, BSTR \"101\")",
        "Range#20.Item 0xAA put(I4 3, I4 3, BSTR \"101\")",
        "Range#20.Item 0xAA put(I4 3, I4 4, BSTR \"A7\")",
        "Range#20.Item 0xAA put(I4 3, I4 5, BSTR \"2014-08-10 00:00:01\")",
        "Worksheet#7.UsedRange 0x19C get() -> Range#21",
        "Range#21.HorizontalAlignment 0x88 put(I4 -4108)",
        "Range#21.VerticalAlignment 0x89 put(I4 -4108)",
        "Workbook#3.SaveAs 0x785 method(BSTR \"" + path + "\", " + missing + ", " + missing + ", " +
            missing + ", " + missing + ", " + missing + ", I4 0, " + missing + ", " + missing +
            ", " + missing + ", " + missing + ", " + missing + ")",
        "Workbook#3.Close 0x115 method(I4 0, BSTR \"Book1\", " + missing + ")",
        "Workbooks#2.Close 0x115 method()",
        "Application#1.Quit 0x12E method()",
    };
}

}  // namespace automation::testing
