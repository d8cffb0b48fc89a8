// Application, Workbooks, Workbook and Worksheets: the objects above the
// sheets. Saving and closing a workbook are in server_save.cpp.
#include <cctype>

#include "automation/server_object.h"
#include "automation/utf.h"

namespace automation {
namespace server {

namespace {

using namespace excel;

std::string AsciiLower(std::string text) {
    // Each byte goes through unsigned char so that negative chars are valid tolower input. Under
    // the C locale only ASCII letters change, and other bytes of a UTF-8 name are compared as they
    // are.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every workbook is closed; unsaved ones are dropped.
void CloseAllBooks(AppState& app) {
    // Each book is marked closed before the list drops it. Workbook and Worksheet objects that
    // still hold it are then refused by Alive instead of working on a detached book.
    for (auto& book : app.books) book->open = false;
    app.books.clear();
}

Target BookTarget(const Target& self, std::shared_ptr<BookState> book) {
    Target target;
    target.app = self.app;
    target.book = std::move(book);
    return target;
}

// ---------------------------------------------------------------- Application

Status ApplicationWorkbooks(const Target& self, const Args&, Variant* result) {
    Target target;
    target.app = self.app;
    *result = NewObject(ObjectKind::Workbooks, std::move(target));
    return Status::Ok();
}

// Unsaved workbooks are dropped: the program never shows its window, so
// there is no one to ask.
Status ApplicationQuit(const Target& self, const Args&, Variant*) {
    // From here on, Alive refuses every call on any object of this application, the Application
    // included.
    CloseAllBooks(*self.app);
    self.app->quit = true;
    return Status::Ok();
}

Status ApplicationVisibleGet(const Target& self, const Args&, Variant* result) {
    *result = Variant::Bool(self.app->visible);
    return Status::Ok();
}

Status ApplicationVisiblePut(const Target& self, const Args& args, Variant*) {
    self.app->visible = args.Bool(0);
    return Status::Ok();
}

// ---------------------------------------------------------------- Workbooks

Status WorkbooksAdd(const Target& self, const Args& args, Variant* result) {
    // With no template the book gets three sheets. With one, the template must convert to -4167
    // and the book gets a single sheet. Anything else, a non-numeric value included, is refused
    // with the exception code.
    int sheets = 3;
    if (args.Has(0)) {
        std::int32_t kind = 0;
        if (!args[0].ToInt32(&kind) || kind != kTemplateWorksheet) {
            return args.Fail(hr::kException,
                             "templates other than a blank worksheet (-4167) are not supported.");
        }
        sheets = 1;
    }
    *result = NewObject(ObjectKind::Workbook, BookTarget(self, NewBook(*self.app, sheets)));
    return Status::Ok();
}

Status WorkbooksClose(const Target& self, const Args&, Variant*) {
    // Closes every workbook as Quit does, but the application stays usable.
    CloseAllBooks(*self.app);
    return Status::Ok();
}

Status WorkbooksCount(const Target& self, const Args&, Variant* result) {
    *result = Variant::I4(static_cast<std::int32_t>(self.app->books.size()));
    return Status::Ok();
}

Status WorkbooksItem(const Target& self, const Args& args, Variant* result) {
    const std::int32_t index = args.Int(0);
    // Indexes count from 1 in the order books were added. With two open books, Item(3) gives
    // "Workbooks.Item: there is no workbook 3."
    if (index < 1 || static_cast<std::size_t>(index) > self.app->books.size()) {
        return args.Fail(hr::kBadIndex, "there is no workbook " + std::to_string(index) + ".");
    }
    *result = NewObject(ObjectKind::Workbook,
                        BookTarget(self, self.app->books[static_cast<std::size_t>(index) - 1]));
    return Status::Ok();
}

// ---------------------------------------------------------------- Workbook

Status WorkbookName(const Target& self, const Args&, Variant* result) {
    *result = Variant::Bstr(self.book->model.name);
    return Status::Ok();
}

Status WorkbookWorksheets(const Target& self, const Args&, Variant* result) {
    *result = NewObject(ObjectKind::Worksheets, BookTarget(self, self.book));
    return Status::Ok();
}

// ---------------------------------------------------------------- Worksheets

Status WorksheetsCount(const Target& self, const Args&, Variant* result) {
    *result = Variant::I4(static_cast<std::int32_t>(self.book->model.sheets.size()));
    return Status::Ok();
}

// By name (in any ASCII case) or by number from 1.
Status WorksheetsItem(const Target& self, const Args& args, Variant* result) {
    // The row declares its one argument as Any, so this handler decides how to read it: a text
    // looks the sheet up by name, and anything else must read as a whole number.
    const auto& sheets = self.book->model.sheets;
    std::shared_ptr<SheetModel> found;
    if (args[0].type() == VarType::Bstr) {
        const std::string wanted = AsciiLower(args[0].bstr());
        for (const auto& sheet : sheets) {
            // The loop does not stop at a match, so of two names equal apart from ASCII case the
            // later sheet wins. For example, "sheet2" finds Sheet2.
            if (AsciiLower(sheet->name) == wanted) found = sheet;
        }
        if (!found) {
            return args.Fail(hr::kBadIndex, "there is no worksheet named \"" +
                                                SanitizeUtf8(args[0].bstr()) + "\".");
        }
    } else {
        // Check skipped the type test for an Any argument, so the whole-number reading is
        // validated here before Int is used.
        if (Status s = args.Read(0, ArgType::Int); !s.ok()) return s;
        const std::int32_t index = args.Int(0);
        if (index < 1 || static_cast<std::size_t>(index) > sheets.size()) {
            return args.Fail(hr::kBadIndex, "there is no worksheet " + std::to_string(index) +
                                                "; the workbook has " +
                                                std::to_string(sheets.size()) + ".");
        }
        found = sheets[static_cast<std::size_t>(index) - 1];
    }
    // The sheet travels with its workbook, so Alive refuses the Worksheet when the book is closed
    // or when the sheet is deleted.
    Target target = BookTarget(self, self.book);
    target.sheet = std::move(found);
    *result = NewObject(ObjectKind::Worksheet, std::move(target));
    return Status::Ok();
}

}  // namespace

std::shared_ptr<BookState> NewBook(AppState& app, int sheetCount) {
    auto book = std::make_shared<BookState>();
    // Numbers come from a per-application counter that is only ever incremented, so a name is
    // never reused within one application, even after its book is closed.
    book->model.name = "Book" + std::to_string(app.nextBookNumber++);
    for (int i = 1; i <= sheetCount; ++i) {
        book->model.sheets.push_back(std::make_shared<SheetModel>("Sheet" + std::to_string(i)));
    }
    // Registering the book here is what makes it visible to Workbooks.Count and Workbooks.Item.
    app.books.push_back(book);
    return book;
}

const std::vector<MemberRow>& BookRows() {
    using K = ObjectKind;
    // Each row gives object kind, identifier, name, call kind, argument shape and handler. Visible
    // has two rows with the same identifier, one per call kind, which is how Invoke tells a get
    // from a put. RowsOf keeps pointers into this vector, and they stay valid because it is a
    // function-local static.
    static const std::vector<MemberRow> rows = {
        {K::Application, kWorkbooks, "Workbooks", kGet, kNoArgs, ApplicationWorkbooks},
        {K::Application, kQuit, "Quit", kMethod, kNoArgs, ApplicationQuit},
        {K::Application, kVisible, "Visible", kGet, kNoArgs, ApplicationVisibleGet},
        {K::Application, kVisible, "Visible", kPut, OneArg(ArgType::Bool), ApplicationVisiblePut},
        {K::Workbooks, kAdd, "Add", kMethod, {0, 1, {}}, WorkbooksAdd},
        {K::Workbooks, kClose, "Close", kMethod, kNoArgs, WorkbooksClose},
        {K::Workbooks, kCount, "Count", kGet, kNoArgs, WorkbooksCount},
        {K::Workbooks, kItem, "Item", kGet, OneArg(ArgType::Int), WorkbooksItem},
        {K::Workbook, kName, "Name", kGet, kNoArgs, WorkbookName},
        {K::Workbook, kWorksheets, "Worksheets", kGet, kNoArgs, WorkbookWorksheets},
        {K::Worksheets, kItem, "Item", kGet, OneArg(ArgType::Any), WorksheetsItem},
        {K::Worksheets, kCount, "Count", kGet, kNoArgs, WorksheetsCount},
    };
    return rows;
}

}  // namespace server
}  // namespace automation
