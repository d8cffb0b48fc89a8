// Where the Help button finds the operator's guide: under the program's own
// prefix (the package's /usr/share/doc/tallydesk/, or the build tree's link
// to the source tree's guide), else where the package puts it.
#include "app/operator_guide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tally_test_support.h"

namespace {

using tallytest::PathExists;
using tallytest::TempFolder;

// What this machine's own package would answer for a program that has no
// guide under its prefix.
std::string PackageGuide() {
    const std::string guide = "/usr/share/doc/tallydesk/guide.md";
    return PathExists(guide) ? guide : std::string();
}

struct GuideCase {
    const char* layout;
    // Builds the layout in tree and returns the program folder.
    std::string (*make)(const TempFolder& tree);
    // Relative to tree; nullptr: none under the prefix.
    const char* found;
};

const GuideCase kCases[] = {
    {"installed package",
     [](const TempFolder& t) {
         t.WriteFile("usr/share/doc/tallydesk/guide.md", "# Guide\n");
         return t.MakeDir("usr/bin") + "/";
     },
     "usr/share/doc/tallydesk/guide.md"},
    {"build tree linked to the source's guide",
     [](const TempFolder& t) {
         t.WriteFile("src/docs/guide.md", "# Guide\n");
         t.Symlink("build/share/doc/tallydesk/guide.md", t / "src/docs/guide.md");
         return t.MakeDir("build/app") + "/";
     },
     "build/share/doc/tallydesk/guide.md"},
    {"build tree whose source tree was moved away",
     [](const TempFolder& t) {
         t.Symlink("build/share/doc/tallydesk/guide.md", t / "gone/docs/guide.md");
         return t.MakeDir("build/app") + "/";
     },
     nullptr},
    {"a folder where the guide should be",
     [](const TempFolder& t) {
         t.MakeDir("usr/share/doc/tallydesk/guide.md");
         return t.MakeDir("usr/bin") + "/";
     },
     nullptr},
    {"a copied program with nothing beside it",
     [](const TempFolder& t) { return t.MakeDir("copy") + "/"; }, nullptr},
};

TEST(OperatorGuide, IsFoundUnderTheProgramsPrefixElseWhereThePackagePutsIt) {
    for (const GuideCase& c : kCases) {
        TempFolder tree;
        const std::string program = c.make(tree);
        EXPECT_EQ(FindOperatorGuide(program), c.found ? tree / c.found : PackageGuide())
            << c.layout;
    }
}

TEST(OperatorGuide, ThePackagesPlaceIsLookedAtOnce) {
    const std::vector<std::string> once = {"/usr/share/doc/tallydesk/guide.md"};
    EXPECT_EQ(OperatorGuideCandidates("/usr/bin/"), once);
    const std::vector<std::string> both = {"/opt/td/share/doc/tallydesk/guide.md",
                                           "/usr/share/doc/tallydesk/guide.md"};
    EXPECT_EQ(OperatorGuideCandidates("/opt/td/bin/"), both);
}

}  // namespace
