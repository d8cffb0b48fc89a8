/*
 * Per-test folders and whole-file helpers. The constructor makes a unique folder with mkdtemp, and
 * the destructor hands it to RemoveTree. RemoveTree walks the tree twice: the first pass makes
 * every folder writable, and the second removes entries depth-first, so contents go before their
 * folder. WriteFile and Symlink build any missing parent folders with MakeDir before touching the
 * file.
 */
#include "tests/support/temp_folder.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tallytest {

namespace {

// Tests leave read-only folders behind; their entries can only go once the
// folder is writable again. Folders are met before what is in them.
int MakeWritable(const char* path, const struct stat* status, int type, struct FTW*) {
    // An unreadable folder (FTW_DNR) gets owner rwx here too, or the removal pass could not list
    // it. The 07777 mask keeps only the permission bits of st_mode.
    if (type == FTW_D || type == FTW_DNR) chmod(path, (status->st_mode & 07777) | S_IRWXU);
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Errors are ignored so one stuck entry does not stop the walk.
    remove(path);
    return 0;
}

// For example, "a/b/c.log" gives "a/b", and "c.log" gives an empty string.
std::string Parent(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

std::string TemporaryRoot() {
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), MakeWritable, 16, FTW_PHYS);
    // FTW_DEPTH visits a folder after its entries, so remove() finds it empty.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

TempFolder::TempFolder(const std::string& prefix, const std::string& parent) {
    // For example, "/tmp/tallytest.XXXXXX": mkdtemp rewrites the X's in place, hence the writable
    // data().
    std::string pattern = (parent.empty() ? TemporaryRoot() : parent) + "/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::string TempFolder::MakeDir(const std::string& relative) const {
    std::string full = path_;
    size_t at = 0;
    // For "a/b" this runs mkdir on path_/a, then on path_/a/b. The mkdir results are not checked,
    // so folders that already exist pass.
    while (at <= relative.size()) {
        size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        full = path_ + "/" + relative.substr(0, slash);
        mkdir(full.c_str(), 0755);
        at = slash + 1;
    }
    return full;
}

std::string TempFolder::WriteFile(const std::string& relative, const std::string& content) const {
    if (!Parent(relative).empty()) MakeDir(Parent(relative));
    const std::string full = *this / relative;
    WriteBytes(full, content);
    return full;
}

std::string TempFolder::Symlink(const std::string& relative, const std::string& target) const {
    if (!Parent(relative).empty()) MakeDir(Parent(relative));
    const std::string full = *this / relative;
    if (symlink(target.c_str(), full.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + full);
    return full;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing first flushes the file, so a failed write shows in the stream state.
    out.close();
    return static_cast<bool>(out);
}

bool PathExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace tallytest
