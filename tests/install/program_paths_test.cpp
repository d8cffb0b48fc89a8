// Where the program keeps its files: beside itself when it can write its
// folder, in the user's XDG folders when it is installed.
#include "app/program_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/tally_test_support.h"

namespace {

using tallytest::ScopedEnv;
using tallytest::TempFolder;

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A home folder with its XDG variables pointing into it.
struct Home {
    TempFolder dir;
    ScopedEnv home{"HOME", dir.path().c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path() + "/dat").c_str()};
};

TEST(ProgramPaths, AWritableProgramFolderKeepsEverythingBesideTheProgram) {
    Home home;
    TempFolder tree;
    const std::string program = tree.MakeDir("build/app") + "/";
    for (ProgramFile file : {ProgramFile::Settings, ProgramFile::Records, ProgramFile::Exports,
                             ProgramFile::Pictures, ProgramFile::History}) {
        EXPECT_EQ(ProgramFolderFor(file, program), program);
    }
    EXPECT_TRUE(KeepsFilesBesideProgram(program));
    EXPECT_FALSE(IsFolder(home.dir.path() + "/cfg"));  // nothing made in the user's folders
    EXPECT_FALSE(IsFolder(home.dir.path() + "/dat"));
}

// share/tallydesk/ beside the bin folder marks an installed program, even
// for root, who could write /usr/bin.
TEST(ProgramPaths, AnInstalledProgramUsesTheUsersXdgFolders) {
    Home home;
    TempFolder tree;
    const std::string program = tree.MakeDir("usr/bin") + "/";
    const std::string data = tree.MakeDir("usr/share/tallydesk") + "/";
    const std::string h = home.dir.path();
    EXPECT_FALSE(KeepsFilesBesideProgram(program));
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Settings, program), h + "/cfg/tallydesk/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Records, program), h + "/dat/tallydesk/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::History, program), h + "/dat/tallydesk/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Exports, program), h + "/Documents/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Pictures, program), data);
    // Made at once, private to the user, so the files can be written.
    for (const std::string folder : {"/cfg/tallydesk", "/dat/tallydesk", "/Documents"}) {
        struct stat st;
        ASSERT_EQ(stat((h + folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST(ProgramPaths, WithoutXdgVariablesTheUsualFoldersUnderHome) {
    TempFolder homeDir;
    TempFolder tree;
    const std::string program = tree.MakeDir("usr/bin") + "/";
    tree.MakeDir("usr/share/tallydesk");
    ScopedEnv home("HOME", homeDir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Settings, program),
              homeDir.path() + "/.config/tallydesk/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Records, program),
              homeDir.path() + "/.local/share/tallydesk/");
}

// A program folder this user cannot write, without a data folder (a
// portable copy on a read-only share): the user's folders, the pictures
// still beside the program.
TEST(ProgramPaths, AReadOnlyPortableCopyWritesToTheUsersFolders) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    Home home;
    TempFolder tree;
    const std::string program = tree.MakeDir("copy") + "/";
    ASSERT_EQ(chmod(program.c_str(), 0555), 0);
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Settings, program),
              home.dir.path() + "/cfg/tallydesk/");
    EXPECT_EQ(ProgramFolderFor(ProgramFile::Pictures, program), program);
    chmod(program.c_str(), 0755);
}

// The documents folder as xdg-user-dir reads it from user-dirs.dirs.
TEST(ProgramPaths, ExportsGoUnderTheDocumentsFolderOfUserDirs) {
    Home home;
    TempFolder tree;
    const std::string program = tree.MakeDir("usr/bin") + "/";
    tree.MakeDir("usr/share/tallydesk");
    const std::string h = home.dir.path();
    struct Case {
        std::string lines;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", h + "/Papers/"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=\"" + h + "/abs\"  \n",
         h + "/abs/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", h + "/My \"Docs\"/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", h + "/"},  // documents turned off: the home
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", h + "/Documents/"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", h + "/Documents/"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", h + "/Documents/"},
        {"", h + "/Documents/"},
    };
    for (const Case& c : cases) {
        home.dir.WriteFile("cfg/user-dirs.dirs", c.lines);
        EXPECT_EQ(ProgramFolderFor(ProgramFile::Exports, program), c.folder) << c.lines;
        EXPECT_TRUE(IsFolder(c.folder)) << c.folder;
    }
}

}  // namespace
