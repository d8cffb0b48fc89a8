#include "app/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/settings/ini_file.h"

namespace {

// How a value is kept in the file.
enum class KeyKind {
    // A counter of the record book: written as the unsigned number of its
    // 32 bits, so a value past 2147483647 is read back as the figure it was.
    Counter,
    Number,
    Text,
    // A text written only when it holds something: while blank the file is
    // byte for byte what it was before the key existed (a section of such
    // keys alone is left out too).
    TextIfSet,
};

// One key of the file: where it lies, the field or counter it fills and
// the field's default (a Text default is blank; the counters start at 0 in
// the record book). The order is the order of the lines written; "Count"
// must come before "SpecialCount", as lookups go by containment and the
// first match wins.
struct SettingsKey {
    const char* section;
    const char* key;
    KeyKind kind;
    std::int32_t RecordCounters::*counter;  // Counter
    std::int32_t StoredSettings::*number;   // Number
    std::string StoredSettings::*text;      // Text
    std::int32_t defaultNumber;             // Number
};

const char kCounterSection[] = "Card Counter";
const char kPrintSection[] = "PrintInf";
const char kSiteSection[] = "Site";

constexpr SettingsKey CounterKey(const char* section, const char* key,
                                 std::int32_t RecordCounters::*counter) {
    return SettingsKey{section, key, KeyKind::Counter, counter, nullptr, nullptr, 0};
}

constexpr SettingsKey NumberKey(const char* section, const char* key,
                                std::int32_t StoredSettings::*field, std::int32_t byDefault) {
    return SettingsKey{section, key, KeyKind::Number, nullptr, field, nullptr, byDefault};
}

constexpr SettingsKey TextKey(const char* section, const char* key,
                              std::string StoredSettings::*field) {
    return SettingsKey{section, key, KeyKind::Text, nullptr, nullptr, field, 0};
}

constexpr SettingsKey TextIfSetKey(const char* section, const char* key,
                                   std::string StoredSettings::*field) {
    return SettingsKey{section, key, KeyKind::TextIfSet, nullptr, nullptr, field, 0};
}

// clang-format off
const SettingsKey kSettingsKeys[] = {
    CounterKey(kCounterSection, "Count", &RecordCounters::number),
    CounterKey(kCounterSection, "Sum", &RecordCounters::sum),
    NumberKey(kCounterSection, "SpecialCount", &StoredSettings::specialCount, 1),
    // There is no drive D: on Linux: a blank log folder puts the day logs in
    // the Record folder beside the program, so a first start without settings
    // runs instead of failing to create its day log.
    TextKey(kCounterSection, "DIR_LOG", &StoredSettings::logDir),
    TextKey(kCounterSection, "Filename", &StoredSettings::logDate),
    TextKey(kCounterSection, "ExportType", &StoredSettings::exportType),
    TextKey(kPrintSection, "CustomerID", &StoredSettings::customerId),
    TextKey(kPrintSection, "BatchNo", &StoredSettings::productBatch),
    TextKey(kPrintSection, "BoxNo", &StoredSettings::boxNum),
    TextKey(kPrintSection, "BoxTotalNo", &StoredSettings::boxCount),
    TextKey(kPrintSection, "StampNo", &StoredSettings::operatorText),
    // Readers that do not know the key pass over it; it contains no other
    // key's name, nor does any other key contain it.
    TextIfSetKey(kPrintSection, "LabelPrinter", &StoredSettings::labelPrinter),
    // Last, in a section of its own: "Database" holds none of the keys above,
    // whose lookups (by containment, on to the end of the file) pass over it.
    TextIfSetKey(kSiteSection, "Database", &StoredSettings::siteDatabase),
    // Neither contains the other, nor any key above.
    TextIfSetKey(kSiteSection, "Station", &StoredSettings::siteStation),
};
// clang-format on

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Writes the fifteen lines into an open file: each section's line, its
// keys, and a blank line after them.
bool WriteLines(CIniFile& ini, const StoredSettings& s, const RecordCounters& c) {
    const char* section = nullptr;
    for (const SettingsKey& k : kSettingsKeys) {
        if (k.kind == KeyKind::TextIfSet && (s.*k.text).empty()) continue;
        if (section != k.section) {
            if (section != nullptr && !ini.WriteText("\n")) return false;
            section = k.section;
            if (!ini.WriteSection(section)) return false;
        }
        int written = 0;
        switch (k.kind) {
            case KeyKind::Counter:
                written = ini.WriteKeyULong(k.key, static_cast<std::uint32_t>(c.*k.counter));
                break;
            case KeyKind::Number:
                written = ini.WriteKeyInt(k.key, s.*k.number);
                break;
            case KeyKind::Text:
            case KeyKind::TextIfSet:
                written = ini.WriteKeyString(k.key, s.*k.text);
                break;
        }
        if (!written) return false;
    }
    return ini.WriteText("\n");
}

// The save without a new file beside the old one: the lines are written
// over the old content from its start, flushed and checked, and only then
// is the file cut to their length. A write that fails on the way leaves a
// file no shorter than before (its old tail after the lines written).
// The file is opened by its own name: a symbolic link is followed.
bool RewriteInPlace(const SettingsLocation& where, const StoredSettings& settings,
                    const RecordCounters& counters, std::string& why) {
    CIniFile ini;
    ini.SetFolder(where.folder);
    ini.SetFileName(where.baseName);
    if (!ini.OpenForRewrite()) {
        why = SystemError(ini.Path(), errno);
        return false;
    }
    const bool written = WriteLines(ini, settings, counters);
    const int writeError = errno;
    if (!ini.Close() || !written) {
        why = SystemError(ini.Path(), writeError);
        return false;
    }
    return true;
}

// A link is the user's own when the user made it; root's links count as
// the user's only for root.
bool OwnLink(const struct stat& link) { return link.st_uid == geteuid(); }

// Creates the save's temporary file beside the settings file under a fresh
// name: O_EXCL and O_NOFOLLOW, so a link or file someone put at a name the
// save would use is never written through; a taken name is passed over for
// another. The names are random, so none can be taken in advance.
bool CreateTemporary(CIniFile& ini, const std::string& fileName) {
    static std::mt19937_64 names{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(names()));
        ini.SetFileName("." + fileName + "-saving-" + suffix);
        if (ini.CreateNew()) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

void SyncFolder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename is already done
    close(fd);
}

}  // namespace

StoredSettings::StoredSettings() {
    for (const SettingsKey& k : kSettingsKeys) {
        if (k.kind == KeyKind::Text || k.kind == KeyKind::TextIfSet) {
            (this->*k.text).clear();
        } else if (k.kind == KeyKind::Number) {
            this->*k.number = k.defaultNumber;
        }
    }
}

SettingsLocation SettingsLocationFor(const std::string& programPath) {
    SettingsLocation where;
    const std::size_t slash = programPath.rfind('/');
    where.folder = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    where.baseName = name;
    return where;
}

std::string ProgramFilePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ReadSettingsFile(const SettingsLocation& where, StoredSettings& s, RecordCounters& c) {
    // A settings file that is a link another user planted is not read: its
    // target could be any file that user wants shown or taken for settings.
    struct stat status;
    const std::string path = where.folder + where.baseName + ".ini";
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && !OwnLink(status))
        return false;
    CIniFile ini;
    ini.SetFileName(where.baseName);
    ini.SetFolder(where.folder);
    if (!ini.OpenForRead()) return false;
    for (const SettingsKey& k : kSettingsKeys) {
        switch (k.kind) {
            case KeyKind::Counter:
                ini.ReadKeyLong(k.section, k.key, c.*k.counter);
                break;
            case KeyKind::Number:
                ini.ReadKeyInt(k.section, k.key, s.*k.number);
                break;
            case KeyKind::Text:
            case KeyKind::TextIfSet:
                ini.ReadKeyString(k.section, k.key, s.*k.text);
                break;
        }
    }
    ini.Close();
    return true;
}

bool WriteSettingsFile(const SettingsLocation& where, const StoredSettings& settings,
                       const RecordCounters& counters, std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();

    std::string folder = where.folder;
    std::string fileName = where.baseName + ".ini";
    std::string target = folder + fileName;

    // A settings file reached through a link of the user's own is replaced
    // where it really lies, so the link stays a link. A link another user
    // planted is not followed: the save replaces the link itself.
    struct stat status;
    bool foreignLink = false;
    if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        foreignLink = !OwnLink(status);
        char* real = foreignLink ? nullptr : realpath(target.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
            const std::size_t slash = target.rfind('/');
            folder = target.substr(0, slash + 1);
            fileName = target.substr(slash + 1);
        }
    }

    // A file made read-only keeps its content. Running as root opens it all
    // the same, so the owner's write bit decides as well, as the read-only
    // attribute does on Windows.
    bool exists = false;
    if (foreignLink) {
        // Nothing is read, checked or written through it.
    } else if (stat(target.c_str(), &status) == 0) {
        exists = true;
        if (!S_ISREG(status.st_mode)) {
            why = target + ": not a regular file";
            return false;
        }
        if ((status.st_mode & S_IWUSR) == 0) {
            why = target + ": the file is read-only";
            return false;
        }
        const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            why = SystemError(target, errno);
            return false;
        }
        close(fd);
    } else if (errno != ENOENT) {
        why = SystemError(target, errno);
        return false;
    }

    // The new content goes to a file of its own beside the old one and
    // replaces it by a rename only once it is complete and on the disk: a
    // save cut short (full disk, power loss) leaves the previous settings.
    CIniFile ini;
    ini.SetFolder(folder);
    if (!CreateTemporary(ini, fileName)) {
        const int createError = errno;
        // A writable settings file in a folder that is not (a shared file in
        // a folder of the administrator's): rewritten where it lies.
        if (exists && createError != EEXIST) {
            return RewriteInPlace(where, settings, counters, why);
        }
        why = SystemError(ini.Path(), createError);
        return false;
    }
    const std::string temporary = ini.Path();
    // The old file's permissions, set through the descriptor: a mode set by
    // name would reach whatever another user put under that name meanwhile.
    bool written = !exists || ini.SetMode(status.st_mode & 07777);
    written = written && WriteLines(ini, settings, counters) && ini.FlushToDisk();
    const int writeError = errno;
    if (!ini.Close() || !written) {
        why = SystemError(temporary, writeError);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        why = SystemError(target, errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool ApplyDayCheck(const std::string& today, RecordCounters& counters, std::string& logDate) {
    if (today == logDate) return false;
    counters = RecordCounters();
    logDate = today;
    return true;
}
