#include "app/program_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/usr/bin/" gives "/usr/share/tallydesk/": the data folder of a program
// installed under a prefix, found relative to it so an unpacked package
// works wherever it lies.
std::string InstalledDataFolder(const std::string& programFolder) {
    std::string folder = programFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash);
    return folder + "/share/tallydesk/";
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else the usual place under the home folder.
std::string XdgBase(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    return HomeFolder() + "/" + underHome;
}

// The documents folder as xdg-user-dir DOCUMENTS gives it: the
// XDG_DOCUMENTS_DIR line of user-dirs.dirs, whose value is an absolute path
// or one starting with $HOME, in double quotes with backslash escapes.
// Without a usable line, ~/Documents.
std::string DocumentsFolder() {
    const std::string home = HomeFolder();
    std::ifstream file(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string raw = line.substr(start + key.size());
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.pop_back();
        if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') continue;
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
            value += raw[i];
        }
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') return value;
    }
    return home + "/Documents";
}

// mkdir -p; the folders made are private to the user, as the XDG base
// folders are meant to be. Failure shows later, when the file is written.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// A folder the program may write that no installation claims.
bool WritableNotInstalled(const std::string& programFolder) {
    return access(programFolder.c_str(), W_OK) == 0 &&
           !IsFolder(InstalledDataFolder(programFolder));
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

bool ProgramFolderTrusted(const std::string& programFolder) {
    struct stat st;
    if (stat(programFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid()) return false;
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersWrite || (st.st_mode & S_ISVTX) != 0;
}

bool KeepsFilesBesideProgram(const std::string& programFolder) {
    return WritableNotInstalled(programFolder) && ProgramFolderTrusted(programFolder);
}

bool ProgramFolderOpenToOthers(const std::string& programFolder) {
    return WritableNotInstalled(programFolder) && !ProgramFolderTrusted(programFolder);
}

std::string ProgramFolderFor(ProgramFile file, const std::string& programFolder,
                             const std::string& settingsName) {
    if (file == ProgramFile::Pictures) {
        // Read only: a program that keeps no data folder (the build tree, a
        // portable copy, even a read-only one) has its pictures beside it.
        const std::string data = InstalledDataFolder(programFolder);
        return IsFolder(data) ? data : programFolder;
    }
    if (KeepsFilesBesideProgram(programFolder)) return programFolder;
    // A portable copy in a folder the operator cannot write may still carry
    // a settings file the operator can (one shared by several operators):
    // that file stays the settings, saved in place.
    if (file == ProgramFile::Settings && !settingsName.empty() &&
        !IsFolder(InstalledDataFolder(programFolder)) && ProgramFolderTrusted(programFolder) &&
        access((programFolder + settingsName).c_str(), W_OK) == 0) {
        return programFolder;
    }
    std::string folder;
    if (file == ProgramFile::Settings) {
        folder = WithSlash(XdgBase("XDG_CONFIG_HOME", ".config")) + "tallydesk/";
    } else if (file == ProgramFile::Records || file == ProgramFile::History) {
        folder = WithSlash(XdgBase("XDG_DATA_HOME", ".local/share")) + "tallydesk/";
    } else {
        folder = WithSlash(DocumentsFolder());
    }
    MakeFolders(folder);
    return folder;
}
