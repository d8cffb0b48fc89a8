// The settings file: the saved bytes, the values read back, the containment
// quirk, and saves that must not harm the file already there.
#include "app/settings/settings_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged.h"

using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

// The day of the reference file: 12 records, sum 3456, SPECIAL_COUNT ticked,
// the Windows default log folder, blank export type, Record Count 12.
const RecordCounters kReferenceCounters{12, 3456};

StoredSettings ReferenceDay() {
    StoredSettings s;
    s.specialCount = 1;
    s.logDir = "D:\\temp";
    s.logDate = "2014-08-10";
    s.exportType = "";
    s.customerId = "C01";
    s.productBatch = "B07";
    s.boxNum = "12";
    s.boxCount = "20";
    s.operatorText = "12";
    return s;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

void ExpectSame(const StoredSettings& a, const StoredSettings& b) {
    EXPECT_EQ(a.specialCount, b.specialCount);
    EXPECT_EQ(a.logDir, b.logDir);
    EXPECT_EQ(a.logDate, b.logDate);
    EXPECT_EQ(a.exportType, b.exportType);
    EXPECT_EQ(a.customerId, b.customerId);
    EXPECT_EQ(a.productBatch, b.productBatch);
    EXPECT_EQ(a.boxNum, b.boxNum);
    EXPECT_EQ(a.boxCount, b.boxCount);
    EXPECT_EQ(a.operatorText, b.operatorText);
    EXPECT_EQ(a.labelPrinter, b.labelPrinter);
}

// Saves a day with a long customer text in a child process whose files may
// not grow past 100 bytes (as a full disk would stop it). The child's exit
// status: 0 saved, 3 failure reported; -1 when it did not exit.
int SaveCutShort(const SettingsLocation& where) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        StoredSettings s = ReferenceDay();
        s.customerId = std::string(300, 'C');
        _exit(WriteSettingsFile(where, s, kReferenceCounters) ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SettingsFile, SaveWritesTheFifteenLinesByteForByte) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(where, ReferenceDay(), kReferenceCounters, &error)) << error;
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini"));
    // The file written beside it for the rename is gone.
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"tallydesk.ini"});

    // A second save replaces the first one whole.
    ASSERT_TRUE(WriteSettingsFile(where, ReferenceDay(), {13, 3456}, &error)) << error;
    StoredSettings back;
    RecordCounters backCounters;
    ASSERT_TRUE(ReadSettingsFile(where, back, backCounters));
    EXPECT_EQ(backCounters.number, 13);
}

TEST(SettingsFile, AllElevenValuesComeBackIncludingBlanks) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    StoredSettings saved;
    // A negative sum is written unsigned and comes back the same.
    const RecordCounters savedCounters{7, -25};
    saved.specialCount = 0;
    saved.logDir = "/srv/logs with blanks";
    saved.logDate = "2014-08-10";
    saved.exportType = "csv";
    saved.customerId = "";
    saved.productBatch = "B 07";
    saved.boxNum = "";
    saved.boxCount = "20";
    saved.operatorText = "张三";
    ASSERT_TRUE(WriteSettingsFile(where, saved, savedCounters));

    StoredSettings read;  // every field differs from what was saved
    RecordCounters readCounters{-1, -1};
    read.specialCount = 9;
    read.logDir = read.logDate = read.exportType = read.customerId = "x";
    read.productBatch = read.boxNum = read.boxCount = read.operatorText = "x";
    ASSERT_TRUE(ReadSettingsFile(where, read, readCounters));
    ExpectSame(read, saved);
    EXPECT_EQ(readCounters.number, 7);
    EXPECT_EQ(readCounters.sum, -25);
}

// The label printer's line comes last in [PrintInf], and only when a queue
// is chosen: a blank choice leaves the file byte for byte as before (the
// reference file above), a reader that does not know the key passes over
// it, and no other key is taken for it or it for another, whatever the
// queue is called.
TEST(SettingsFile, LabelPrinterIsWrittenOnlyWhenChosenAndDisturbsNoOtherKey) {
    const std::string golden = ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini");
    const std::string stampLine = "StampNo=12\r\n";
    for (const std::string queue : {"Labels", "StampNo", "BoxNo=7", "Label Printer/wide"}) {
        SCOPED_TRACE(queue);
        TempFolder dir;
        const SettingsLocation where{dir.folder(), "tallydesk"};
        StoredSettings saved = ReferenceDay();
        saved.labelPrinter = queue;
        ASSERT_TRUE(WriteSettingsFile(where, saved, kReferenceCounters));
        std::string expected = golden;
        expected.insert(golden.find(stampLine) + stampLine.size(),
                        "LabelPrinter=" + queue + "\r\n");
        EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), expected);

        StoredSettings read;
        RecordCounters counters;
        ASSERT_TRUE(ReadSettingsFile(where, read, counters));
        ExpectSame(read, saved);
    }

    // A file from before the key: no label printer, the system default.
    TempFolder dir;
    WriteBytes(dir / "tallydesk.ini", golden);
    StoredSettings read;
    read.labelPrinter = "x";
    RecordCounters counters;
    ASSERT_TRUE(ReadSettingsFile({dir.folder(), "tallydesk"}, read, counters));
    EXPECT_EQ(read.labelPrinter, "x") << "a missing key keeps its field, as every key does";
    StoredSettings fresh;
    EXPECT_EQ(fresh.labelPrinter, "");
}

TEST(SettingsFile, MissingKeysKeepTheirDefaults) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    WriteBytes(dir / "tallydesk.ini",
               "[Card Counter]\r\nSum=5\r\n\r\n[PrintInf]\r\nStampNo=A7\r\n");
    StoredSettings read;
    read.logDir = "D:\\temp";
    RecordCounters counters{3, 4};
    ASSERT_TRUE(ReadSettingsFile(where, read, counters));
    StoredSettings expected;
    expected.logDir = "D:\\temp";
    expected.operatorText = "A7";
    ExpectSame(read, expected);
    EXPECT_EQ(counters.number, 3);
    EXPECT_EQ(counters.sum, 5);
}

TEST(SettingsFile, NoFileLeavesEveryField) {
    TempFolder dir;
    StoredSettings read = ReferenceDay();
    RecordCounters counters = kReferenceCounters;
    EXPECT_FALSE(ReadSettingsFile({dir.folder(), "tallydesk"}, read, counters));
    ExpectSame(read, ReferenceDay());
    EXPECT_EQ(counters.number, kReferenceCounters.number);
    EXPECT_EQ(counters.sum, kReferenceCounters.sum);
}

TEST(SettingsFile, CountMissingTakesTheSpecialCountValue) {
    TempFolder dir;
    WriteBytes(dir / "tallydesk.ini", "[Card Counter]\r\nSum=40\r\nSpecialCount=1\r\n");
    StoredSettings read;
    RecordCounters counters;
    ASSERT_TRUE(ReadSettingsFile({dir.folder(), "tallydesk"}, read, counters));
    EXPECT_EQ(counters.number, 1);
    EXPECT_EQ(read.specialCount, 1);
}

TEST(SettingsFile, CountersPastTheSignedRangeAreWrittenUnsignedAndReadBackTheSame) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    // 4294967295 and 2147483648 as unsigned
    ASSERT_TRUE(WriteSettingsFile(where, StoredSettings(), {-1, -2147483647 - 1}));
    const std::string bytes = ReadBytes(dir / "tallydesk.ini");
    EXPECT_NE(bytes.find("\r\nCount=4294967295\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r\nSum=2147483648\r\n"), std::string::npos) << bytes;
    StoredSettings read;
    RecordCounters counters;
    ASSERT_TRUE(ReadSettingsFile(where, read, counters));
    EXPECT_EQ(counters.number, -1);
    EXPECT_EQ(counters.sum, -2147483647 - 1);
}

TEST(SettingsFile, AReadOnlyFileKeepsItsContent) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    const std::string old = "[Card Counter]\r\nCount=3\r\n";
    WriteBytes(dir / "tallydesk.ini", old);
    ASSERT_EQ(chmod((dir / "tallydesk.ini").c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(WriteSettingsFile(where, ReferenceDay(), kReferenceCounters, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), old);
    EXPECT_EQ(FolderNames(dir.path()).size(), 1u);
}

TEST(SettingsFile, AFolderThatCannotBeWrittenFails) {
    TempFolder dir;
    std::string error;
    EXPECT_FALSE(WriteSettingsFile({dir / "missing/", "tallydesk"}, ReferenceDay(),
                                   kReferenceCounters, &error));
    EXPECT_FALSE(error.empty());
}

// A save stopped half-way (here by a file size limit, as a full disk would)
// must leave the previous file whole, not the lines written so far.
TEST(SettingsFile, ASaveStoppedHalfWayLeavesTheOldFile) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    const std::string old = ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini");
    WriteBytes(dir / "tallydesk.ini", old);

    EXPECT_EQ(SaveCutShort(where), 3) << "the cut save must report failure";
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), old);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"tallydesk.ini"});
}

// Where the folder allows a new file the save replaces the file by a rename
// (a new inode); a writable file in a folder that is not writable (a shared
// settings file in an administrator's folder) is rewritten in place, cut to
// the new length; a read-only file in such a folder keeps its content.
TEST(SettingsFile, RewrittenInPlaceWhenOnlyTheFileIsWritable) {
    if (RanUnprivileged()) return;
    const std::string golden = ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini");
    const struct {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        std::string old;
        bool saved;
        bool sameFile;
    } cases[] = {
        {"writable folder", 0755, 0644, "[Card Counter]\r\nCount=3\r\n", true, false},
        {"read-only folder, longer old file", 0555, 0666, std::string(4000, 'x'), true, true},
        {"read-only folder, shorter old file", 0555, 0644, "[Card Counter]\r\n", true, true},
        // Replaced where the link points: that folder allows it.
        {"read-only folder, link to a file in a writable one", 0555, 0644, "old", true, false},
        {"read-only folder and file", 0555, 0444, "[Card Counter]\r\nCount=3\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string folder = dir / "program";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::string file = folder + "/tallydesk.ini";
        if (std::string(c.name).find("link") != std::string::npos) {
            file = dir / "shared.ini";
            ASSERT_EQ(symlink(file.c_str(), (folder + "/tallydesk.ini").c_str()), 0);
        }
        WriteBytes(file, c.old);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        struct stat before;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        std::string error;
        EXPECT_EQ(WriteSettingsFile({folder + "/", "tallydesk"}, ReferenceDay(), kReferenceCounters,
                                    &error),
                  c.saved)
            << error;
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(ReadBytes(file), c.saved ? golden : c.old);
        struct stat after;
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        std::vector<std::string> names = FolderNames(folder);
        EXPECT_EQ(names, std::vector<std::string>{"tallydesk.ini"});
    }
}

// A rewrite in place stopped half-way (a file size limit, as a full disk
// would) leaves a file no shorter than before, never one cut after the
// lines written so far.
TEST(SettingsFile, ARewriteStoppedHalfWayLeavesTheFileItsLength) {
    if (RanUnprivileged()) return;
    TempFolder dir;
    const std::string folder = dir / "program";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string old(400, 'o');
    WriteBytes(folder + "/tallydesk.ini", old);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    EXPECT_EQ(SaveCutShort({folder + "/", "tallydesk"}), 3) << "the cut save must report failure";
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadBytes(folder + "/tallydesk.ini").size(), old.size());
}

// A tallydesk.ini that is a link another user (nobody) planted: the start
// does not read what it points at, and a save replaces the link with a
// file of its own instead of writing through it.
TEST(SettingsFile, ALinkAnotherUserOwnsIsNeitherReadNorWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    TempFolder dir;
    const std::string victim = dir / "victim.ini";
    WriteBytes(victim, "[Card Counter]\r\nCount=999\r\nCustomerID=planted\r\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir / "tallydesk.ini").c_str()), 0);
    ASSERT_EQ(lchown((dir / "tallydesk.ini").c_str(), 65534, 65534), 0);
    const SettingsLocation where{dir.folder(), "tallydesk"};

    StoredSettings read;
    RecordCounters counters{5, 6};
    EXPECT_FALSE(ReadSettingsFile(where, read, counters));
    EXPECT_EQ(counters.number, 5);
    EXPECT_EQ(read.customerId, "");

    std::string error;
    ASSERT_TRUE(WriteSettingsFile(where, ReferenceDay(), kReferenceCounters, &error)) << error;
    EXPECT_EQ(ReadBytes(victim), "[Card Counter]\r\nCount=999\r\nCustomerID=planted\r\n");
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat((dir / "tallydesk.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini"));
}

TEST(SettingsFile, SaveKeepsModeAndSymbolicLink) {
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    WriteBytes(dir / "real/tallydesk.ini", "old");
    ASSERT_EQ(chmod((dir / "real/tallydesk.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/tallydesk.ini", (dir / "tallydesk.ini").c_str()), 0);
    ASSERT_TRUE(WriteSettingsFile({dir.folder(), "tallydesk"}, ReferenceDay(), kReferenceCounters));
    struct stat st;
    ASSERT_EQ(lstat((dir / "tallydesk.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir / "real/tallydesk.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadBytes(dir / "real/tallydesk.ini"), ReadBytes(TALLY_GOLDEN_DIR "/tallydesk.ini"));
}

TEST(SettingsFile, DayCheck) {
    const struct {
        const char* today;
        const char* stored;
        bool reset;
    } cases[] = {
        {"2014-08-10", "2014-08-10", false},
        {"2014-08-11", "2014-08-10", true},
        {"2014-08-10", "", true},
        {"2014-08-10", "2014-08-10 ", true},  // exact comparison
    };
    for (const auto& c : cases) {
        RecordCounters counters{12, 3456};
        std::string logDate = c.stored;
        EXPECT_EQ(ApplyDayCheck(c.today, counters, logDate), c.reset) << c.stored;
        EXPECT_EQ(counters.number, c.reset ? 0 : 12);
        EXPECT_EQ(counters.sum, c.reset ? 0 : 3456);
        EXPECT_EQ(logDate, c.reset ? std::string(c.today) : std::string(c.stored));
    }
}

TEST(SettingsFile, LocationFromTheProgramPath) {
    const struct {
        const char* program;
        const char* folder;
        const char* base;
    } cases[] = {
        {"/opt/tally/tallydesk", "/opt/tally/", "tallydesk"},
        {"/opt/tally/tallydesk.bin", "/opt/tally/", "tallydesk"},
        {"/opt/v1.2/tallydesk", "/opt/v1.2/", "tallydesk"},
        {"/opt/.tallydesk", "/opt/", ".tallydesk"},
        {"/tallydesk", "/", "tallydesk"},
        {"tallydesk", "", "tallydesk"},
    };
    for (const auto& c : cases) {
        const SettingsLocation where = SettingsLocationFor(c.program);
        EXPECT_EQ(where.folder, c.folder) << c.program;
        EXPECT_EQ(where.baseName, c.base) << c.program;
    }
    const std::string self = ProgramFilePath();
    EXPECT_EQ(SettingsLocationFor(self).baseName, "settings_file_test");
}

}  // namespace
