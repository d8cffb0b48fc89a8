// Workbook.SaveAs and Workbook.Close: choosing the file format and asking
// before an existing file is replaced.
#include <sys/stat.h>

#include <algorithm>

#include "automation/server_object.h"
#include "automation/server_questions.h"
#include "automation/workbook_file.h"

namespace automation {
namespace server {

namespace {

using namespace excel;

// The caption of the server's own message boxes.
constexpr char kServerCaption[] = "Microsoft Excel";

Status Save(const Target& self, const Args& args, const std::string& path,
            WorkbookFileFormat format) {
    if (path.empty()) return args.Fail(hr::kException, "no file name was given.");
    // An existing file is never replaced unseen: the spreadsheet program
    // asks first, whatever name the caller built (a path such as
    // "d.xls/thesis.odt" as typed too). No refuses the save.
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) &&
        !AskYesNo("A file named '" + path +
                      "' already exists in this location. Do you want to replace it?",
                  kServerCaption)) {
        return args.Fail(hr::kException,
                         "the file '" + path + "' already exists and was not replaced.");
    }
    const WorkbookResult saved = SaveWorkbookFile(self.book->model, path, format);
    if (!saved.ok()) return args.Fail(hr::kException, saved.message);
    self.book->model.path = path;
    const std::size_t slash = path.find_last_of('/');
    self.book->model.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return Status::Ok();
}

// Filename, FileFormat, Password, WriteResPassword, ReadOnlyRecommended,
// CreateBackup, AccessMode, ConflictResolution, AddToMru, TextCodepage,
// TextVisualLayout, Local.
Status WorkbookSaveAs(const Target& self, const Args& args, Variant*) {
    const std::string path = args.Path(0);
    WorkbookFileFormat format = FileFormatForName(path);
    if (args.Has(1)) {
        const std::int32_t code = args.Int(1);
        if (code == kFileFormatExcel8 || code == kFileFormatWorkbookNormal) {
            format = WorkbookFileFormat::Biff8;
        } else if (code == kFileFormatOpenXmlWorkbook) {
            format = WorkbookFileFormat::Xlsx;
        } else {
            return args.Fail(hr::kException,
                             "file format " + std::to_string(code) + " is not supported.");
        }
    }
    for (std::size_t i : {2, 3}) {
        std::string password;
        if (args.Has(i) && (!args[i].ToText(&password) || !password.empty())) {
            return args.Fail(hr::kException, "saving with a password is not supported.");
        }
    }
    return Save(self, args, path, format);
}

// SaveChanges, Filename, RouteWorkbook.
Status WorkbookClose(const Target& self, const Args& args, Variant*) {
    if (args.Has(0) && args.Bool(0)) {
        std::string path = self.book->model.path;
        if (args.Has(1)) {
            if (Status s = args.Read(1, ArgType::Path); !s.ok()) return s;
            path = args.Path(1);
        }
        if (Status s = Save(self, args, path, FileFormatForName(path)); !s.ok()) return s;
    }
    self.book->open = false;
    auto& books = self.app->books;
    books.erase(std::remove(books.begin(), books.end(), self.book), books.end());
    return Status::Ok();
}

}  // namespace

const std::vector<MemberRow>& SaveRows() {
    using K = ObjectKind;
    static const std::vector<MemberRow> rows = {
        {K::Workbook,
         kSaveAs,
         "SaveAs",
         kMethod,
         {1, 12, {ArgType::Path, ArgType::Int}},
         WorkbookSaveAs},
        {K::Workbook,
         kClose,
         "Close",
         kMethod,
         {0, 3, {ArgType::Bool, ArgType::Any}},
         WorkbookClose},
    };
    return rows;
}

}  // namespace server
}  // namespace automation
