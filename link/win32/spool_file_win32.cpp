// The spool's files on Windows: the state folder is %LOCALAPPDATA%\tallylink,
// in the user's own profile, whose access list already keeps other users
// out. What is checked here is what a user could plant in it: a link
// (reparse point) in place of the folder or a file, or something that is not
// a plain file. Replacing is a temporary file written through, flushed and
// moved over the name with write-through, the Windows form of write, sync,
// rename.
#include <windows.h>

#include "link/failure_report.h"
#include "link/spool_file.h"

namespace tallylink {
namespace {

// The system text ends with a line break, which has no place inside one
// line of a report.
std::string Failure(const std::string& what, const std::string& path, DWORD error) {
    std::string text = SystemErrorText(static_cast<int>(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return what + " " + path + ": " + text;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The folder is usable: there, a folder, and no link to somewhere else.
// *missing tells a missing folder from one that is refused.
bool TrustedFolder(const std::string& folder, std::string* error, bool* missing = nullptr) {
    if (missing != nullptr) *missing = false;
    if (folder.empty()) {
        *error = "no state folder: LOCALAPPDATA is not set";
        return false;
    }
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (missing != nullptr) *missing = IsMissing(e);
        *error = Failure("cannot examine the state folder", folder, e);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *error = "the state folder " + folder + " is a link or not a folder";
        return false;
    }
    return true;
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& folder, std::string* error) {
    for (std::size_t slash = folder.find('\\', 3);; slash = folder.find('\\', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = Failure("cannot create the state folder", part, GetLastError());
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

}  // namespace

std::string SpoolFolderPath() {
    char path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", path, MAX_PATH);
    // Only an absolute path (a drive letter and a backslash) is taken.
    if (n == 0 || n >= MAX_PATH || n < 3 || path[1] != ':' || path[2] != '\\') return "";
    return std::string(path, n) + "\\tallylink";
}

SpoolRead ReadSpoolFile(const std::string& folder, const std::string& name, std::size_t maxBytes,
                        std::string* bytes, std::string* error) {
    bool missing = false;
    if (!TrustedFolder(folder, error, &missing)) {
        return missing ? SpoolRead::kMissing : SpoolRead::kFailed;
    }
    const std::string path = Join(folder, name);
    // A link at the name is opened as itself, not followed, and refused.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (IsMissing(e)) return SpoolRead::kMissing;
        *error = Failure("cannot open", path, e);
        return SpoolRead::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    SpoolRead result = SpoolRead::kRead;
    if (!GetFileInformationByHandle(file, &info)) {
        *error = Failure("cannot examine", path, GetLastError());
        result = SpoolRead::kFailed;
    } else if (GetFileType(file) != FILE_TYPE_DISK ||
               (info.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
               info.nFileSizeHigh != 0 || info.nFileSizeLow > maxBytes) {
        result = SpoolRead::kNotAFile;
    } else {
        bytes->clear();
        char buffer[16384];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                *error = Failure("cannot read", path, GetLastError());
                result = SpoolRead::kFailed;
                break;
            }
            if (n == 0) break;
            bytes->append(buffer, n);
            // A file that grows while read is not one of ours.
            if (bytes->size() > maxBytes) {
                result = SpoolRead::kNotAFile;
                break;
            }
        }
    }
    CloseHandle(file);
    return result;
}

bool WriteSpoolFile(const std::string& folder, const std::string& name, const std::string& bytes,
                    std::string* error) {
    if (!folder.empty() && !MakeFolders(folder, error)) return false;
    if (!TrustedFolder(folder, error)) return false;
    // The process id keeps two processes with the same machine apart.
    const std::string path = Join(folder, name);
    const std::string temp = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = Failure("cannot create", temp, GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok) {
        *error = Failure("cannot write", temp, writeError);
        DeleteFileA(temp.c_str());
        return false;
    }
    if (!MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = Failure("cannot rename to", path, GetLastError());
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveSpoolFile(const std::string& folder, const std::string& name, std::string* error) {
    bool missing = false;
    if (!TrustedFolder(folder, error, &missing)) return missing;
    const std::string path = Join(folder, name);
    if (!DeleteFileA(path.c_str())) {
        const DWORD e = GetLastError();
        if (IsMissing(e)) return true;
        *error = Failure("cannot remove", path, e);
        return false;
    }
    return true;
}

bool SpoolFileExists(const std::string& folder, const std::string& name) {
    std::string ignored;
    return TrustedFolder(folder, &ignored) &&
           GetFileAttributesA(Join(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveSpoolFileAside(const std::string& folder, const std::string& name,
                        const std::string& aside, std::string* error) {
    if (!TrustedFolder(folder, error)) return false;
    // A link is moved as itself, not followed.
    if (!MoveFileExA(Join(folder, name).c_str(), Join(folder, aside).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = Failure("cannot move aside", Join(folder, name), GetLastError());
        return false;
    }
    return true;
}

void SpoolLock::Release() {
    if (handle_ == kNone) return;
    // Opened to be deleted on close: the file goes with the handle, also
    // when the process is killed.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

SpoolLockResult LockSpool(const std::string& folder, const std::string& name, bool makeFolder,
                          SpoolLock* lock, std::string* error) {
    lock->Release();
    if (makeFolder && !folder.empty() && !MakeFolders(folder, error)) {
        return SpoolLockResult::kFailed;
    }
    bool missing = false;
    if (!TrustedFolder(folder, error, &missing)) {
        return missing ? SpoolLockResult::kMissing : SpoolLockResult::kFailed;
    }
    const std::string path = Join(folder, name);
    // No sharing: while one handle is open, every other open fails, which
    // is the lock. A link at the name is opened as itself and refused.
    HANDLE file = CreateFileA(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) {
            return SpoolLockResult::kBusy;
        }
        *error = Failure("cannot open the lock", path, e);
        return SpoolLockResult::kFailed;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info) || GetFileType(file) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(file);
        *error = "the lock " + path + " is not a plain file";
        return SpoolLockResult::kFailed;
    }
    lock->handle_ = reinterpret_cast<std::intptr_t>(file);
    lock->name_ = name;
    return SpoolLockResult::kTaken;
}

}  // namespace tallylink
