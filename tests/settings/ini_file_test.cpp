// CIniFile against small files, each a line or two showing one rule of the
// lookup (containment, "[" lines, trimming, line ends) or of the writers.
#include "app/settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "tests/support/temp_folder.h"

using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

// One row per fixture. `fault` becomes the test's name through the generator below, so it must be
// unique and made only of letters, digits and underscores. `found` is the expected return of
// ReadKeyString (1 or 0). `value` is compared only when `found` is 1; otherwise the caller's
// default must survive.
struct LookupCase {
    const char* fault;  // what the fixture shows
    const char* content;
    const char* section;
    const char* key;
    int found;
    const char* value;  // expected when found
};

// The rows pin down several lookup rules. A key matches the first line whose part before "="
// contains its name, so SpecialCount=1 answers for Count. The search runs on past the section into
// later ones. A section is any line containing its name, even a value line above the header. Lines
// with "[" before the "=" are never keys. Only spaces are trimmed, and a lone CR stays inside the
// line.
const LookupCase kLookups[] = {
    {"first_key_containing_the_name_wins", "[Card Counter]\r\nSpecialCount=1\r\nCount=7\r\n",
     "Card Counter", "Count", 1, "1"},
    {"key_missing_in_section_found_further_down", "[A]\r\nx=1\r\n[B]\r\nk=2\r\n", "A", "k", 1, "2"},
    {"key_missing_everywhere", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "A", "k", 0, ""},
    {"section_missing", "[A]\r\nk=1\r\n", "B", "k", 0, ""},
    {"value_with_bracket_is_read_back", "[A]\r\nk=a[b]=c\r\n", "A", "k", 1, "a[b]=c"},
    {"bracket_in_key_part_is_passed_over", "[A]\r\n[k=v\r\nk=w\r\n", "A", "k", 1, "w"},
    {"section_line_holding_equals_is_passed_over", "[A]\r\n[k=B]\r\n", "A", "k", 0, ""},
    {"blanks_round_key_and_value", "[A]\r\n  k  =  a b  \r\n", "A", "k", 1, "a b"},
    {"leading_tab_stays", "[A]\r\nk=\tv\r\n", "A", "k", 1, "\tv"},
    {"further_equals_belong_to_value", "[A]\r\nk=a=b\r\n", "A", "k", 1, "a=b"},
    {"no_equals_and_leading_equals_never_match", "[A]\r\nk\r\n=k\r\n", "A", "k", 0, ""},
    {"section_name_inside_an_earlier_value", "x=Card Counter\r\nk=1\r\n[Card Counter]\r\nk=2\r\n",
     "Card Counter", "k", 1, "1"},
    {"lf_line_ends", "[A]\nj=1\nk=v\n", "A", "k", 1, "v"},
    {"last_line_without_line_end", "[A]\r\nk=v", "A", "k", 1, "v"},
    {"blank_value_is_found", "[A]\r\nk=\r\n", "A", "k", 1, ""},
    {"empty_lines_are_passed_over", "[A]\r\n\r\n\n\r\nk=v\r\n", "A", "k", 1, "v"},
    {"key_line_before_section_is_not_seen", "k=0\r\n[A]\r\n", "A", "k", 0, ""},
    {"lone_cr_is_part_of_the_line", "[A]\r\nk=v\rw\r\n", "A", "k", 1, "v\rw"},
    {"utf8_texts", "[A]\r\n操作员=张三\r\n", "A", "操作员", 1, "张三"},
};

// There is no setup of its own; each row gets a fresh TempFolder.
class IniLookup : public ::testing::TestWithParam<LookupCase> {};

// The file is written as t.ini and opened as folder plus "t", because the reader adds ".ini"
// itself.
TEST_P(IniLookup, FindsTheValueTheRulesGive) {
    const LookupCase& c = GetParam();
    TempFolder dir;
    WriteBytes(dir / "t.ini", c.content);
    CIniFile ini;
    ini.SetFolder(dir.folder());
    ini.SetFileName("t");
    ASSERT_EQ(ini.OpenForRead(), 1);
    // The value starts as "default", so a lookup that finds nothing can be told from one that
    // writes an empty value.
    std::string value = "default";
    EXPECT_EQ(ini.ReadKeyString(c.section, c.key, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : "default") << "the default must stay when not found";
}

// The name generator hands back the row's `fault` text, so a failure names the rule it broke.
INSTANTIATE_TEST_SUITE_P(Fixtures, IniLookup, ::testing::ValuesIn(kLookups),
                         [](const auto& row) { return std::string(row.param.fault); });

// These rows show a strtol-like parse clamped to 32 bits. Leading blanks and tabs are skipped and
// one sign is taken. Digits are read up to the first non-digit, and no digits gives 0. Anything
// past the range saturates, so "4294967295" gives 2147483647 and "-2147483649" gives INT32_MIN.
TEST(IniNumbers, ConvertAsTheLookupsDo) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12abc", 12},
        {" -5", -5},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"\t 42", 42},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967295", 2147483647},
        {"99999999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999999", -2147483647 - 1},
        {"007", 7},
        {"1 2", 1},
    };
    // The quoted text in the message shows which row failed, since the loop is not parameterised.
    for (const auto& c : cases) EXPECT_EQ(IniTextToInt(c.text), c.value) << '"' << c.text << '"';
}

// The counter parse differs from the one above. Values from 2^31 to 2^32-1 wrap to their 32-bit
// form: "4294967295" gives -1, and " 3000000000x" gives 3000000000 - 4294967296 = -1294967296.
// Values above 2^32-1 still saturate at INT32_MAX, and those below INT32_MIN at INT32_MIN.
TEST(IniNumbers, CountersReadBackTheirThirtyTwoBits) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967296", 2147483647},
        {"99999999999999999999999999", 2147483647},
        {"-5", -5},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {" 3000000000x", -1294967296},
        {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniTextToCounter(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniNumbers, AValueWithoutDigitsIsFoundAsZero) {
    TempFolder dir;
    WriteBytes(dir / "t.ini", "[A]\r\nn=none\r\nbig=3000000000\r\n");
    CIniFile ini;
    ini.SetFolder(dir.folder());
    ini.SetFileName("t");
    ASSERT_EQ(ini.OpenForRead(), 1);
    // `n` starts at 99, so a result of 0 proves the lookup wrote it. A key counts as found even
    // when its value holds no digits.
    std::int32_t n = 99;
    EXPECT_EQ(ini.ReadKeyInt("A", "n", n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ini.ReadKeyInt("A", "big", n), 1);
    // ReadKeyInt clamps 3000000000 to INT32_MAX, whereas ReadKeyLong below wraps it.
    EXPECT_EQ(n, 2147483647);
    // The counters' lookup reads the unsigned form back as its 32 bits.
    EXPECT_EQ(ini.ReadKeyLong("A", "big", n), 1);
    EXPECT_EQ(n, -1294967296);
    // Resetting to 99 shows that a missing key leaves the out parameter untouched.
    n = 99;
    EXPECT_EQ(ini.ReadKeyLong("A", "missing", n), 0);
    EXPECT_EQ(n, 99);
}

TEST(IniLines, ALineOfAnyLengthIsReadWhole) {
    TempFolder dir;
    // The 200000-character value must come back whole, so any limit on line length would show up
    // here.
    const std::string longValue(200000, 'x');
    WriteBytes(dir / "t.ini", "[A]\r\nk=" + longValue + "\r\n");
    CIniFile ini;
    ini.SetFolder(dir.folder());
    ini.SetFileName("t");
    ASSERT_EQ(ini.OpenForRead(), 1);
    std::string value;
    ASSERT_EQ(ini.ReadKeyString("A", "k", value), 1);
    EXPECT_EQ(value, longValue);
}

// Each writer ends its line with CRLF. The unsigned writer prints 4294967295 as it is.
// WriteKeyString keeps the value's outer spaces and its "[=" unchanged. The old content must be
// gone.
TEST(IniWrite, LinesGoOutWithCrLf) {
    TempFolder dir;
    WriteBytes(dir / "t.ini", "old content that must go\r\n");
    CIniFile ini;
    // The name is set before the folder here, the reverse of the other tests, and the path still
    // comes out right.
    ini.SetFileName("t");
    ini.SetFolder(dir.folder());
    ASSERT_EQ(ini.OpenForWrite(), 1);
    EXPECT_EQ(ini.WriteSection("S"), 1);
    EXPECT_EQ(ini.WriteKeyULong("u", 4294967295u), 1);
    EXPECT_EQ(ini.WriteKeyInt("i", -1), 1);
    EXPECT_EQ(ini.WriteKeyInt("m", -2147483647 - 1), 1);
    EXPECT_EQ(ini.WriteKeyString("s", " a[=b "), 1);
    // A lone "\n" from WriteText comes out as "\r\n".
    EXPECT_EQ(ini.WriteText("\n"), 1);
    // Text without a line end gets none added, so the file ends in "raw".
    EXPECT_EQ(ini.WriteText("raw"), 1);
    EXPECT_EQ(ini.Close(), 1);
    EXPECT_EQ(ReadBytes(dir / "t.ini"),
              "[S]\r\nu=4294967295\r\ni=-1\r\nm=-2147483648\r\ns= a[=b \r\n\r\nraw");
}

TEST(IniWrite, OpenForWriteEmptiesTheFile) {
    TempFolder dir;
    WriteBytes(dir / "t.ini", "[Old]\r\nk=v\r\n");
    {
        CIniFile ini;
        ini.SetFolder(dir.folder());
        ini.SetFileName("t");
        ASSERT_EQ(ini.OpenForWrite(), 1);
        // Reading right after the open shows the file is emptied by OpenForWrite itself, not at
        // Close.
        EXPECT_EQ(ReadBytes(dir / "t.ini"), "");
        EXPECT_EQ(ini.WriteSection("Card Counter"), 1);
        // No Close: the destructor closes the file, and what was written is kept.
    }
    EXPECT_EQ(ReadBytes(dir / "t.ini"), "[Card Counter]\r\n");
}

// The save's temporary file: whatever already has its name (a link to a
// file someone wants overwritten, a dangling link whose target would be
// created, a plain file) is left alone, and the name counts as taken.
TEST(IniWrite, CreateNewNeverWritesThroughWhatHasTheName) {
    TempFolder dir;
    const std::string victim = dir / "victim";
    WriteBytes(victim, "victim");
    // Three kinds of existing entry: a link to a real file, a link whose target does not exist,
    // and a plain file.
    const struct {
        const char* name;
        const char* linkTarget;  // nullptr: a plain file
    } cases[] = {
        {"link", victim.c_str()}, {"dangling", "/nonexistent-tally-target"}, {"file", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".ini");
        if (c.linkTarget != nullptr) {
            ASSERT_EQ(symlink(c.linkTarget, path.c_str()), 0);
        } else {
            WriteBytes(path, "someone's");
        }
        CIniFile ini;
        ini.SetFolder(dir.folder());
        ini.SetFileName(c.name);
        // A refusal answers 0 and leaves errno at EEXIST. WriteText then answers 0 because no file
        // is open.
        EXPECT_EQ(ini.CreateNew(), 0);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ini.WriteText("x"), 0);
    }
    EXPECT_EQ(ReadBytes(dir / "victim"), "victim");
    // The dangling link's target must not have been created.
    EXPECT_FALSE(tallytest::PathExists("/nonexistent-tally-target"));
    EXPECT_EQ(ReadBytes(dir / "file.ini"), "someone's");

    // Under a name that is free, CreateNew succeeds. SetMode sets the permission bits (checked
    // through stat masked with 07777), and the "\n" is written as "\r\n".
    CIniFile fresh;
    fresh.SetFolder(dir.folder());
    fresh.SetFileName("fresh");
    ASSERT_EQ(fresh.CreateNew(), 1);
    EXPECT_EQ(fresh.SetMode(0640), 1);
    EXPECT_EQ(fresh.WriteText("k=v\n"), 1);
    EXPECT_EQ(fresh.Close(), 1);
    struct stat st;
    ASSERT_EQ(stat((dir / "fresh.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir / "fresh.ini"), "k=v\r\n");
}

// Path joins folder, name and ".ini" with no separator added, so callers must end the folder with
// "/". For example, "/opt/tally" + "tallydesk" gives "/opt/tallytallydesk.ini".
TEST(IniFile, FolderAndNameMakeThePathWithoutSeparator) {
    CIniFile ini;
    ini.SetFolder("/opt/tally");
    ini.SetFileName("tallydesk");
    EXPECT_EQ(ini.Path(), "/opt/tallytallydesk.ini");
}

TEST(IniFile, FailuresAreResultsNotCrashes) {
    TempFolder dir;
    CIniFile ini;
    ini.SetFolder(dir.folder());
    ini.SetFileName("missing");
    // With nothing open, every reader and writer below answers 0 and leaves its out parameter as
    // it was.
    EXPECT_EQ(ini.OpenForRead(), 0);
    // Nothing open: Close does nothing, lookups and writes answer 0.
    ini.Close();
    std::string text = "kept";
    std::int32_t number = 5;
    EXPECT_EQ(ini.ReadKeyString("A", "k", text), 0);
    EXPECT_EQ(ini.ReadKeyInt("A", "k", number), 0);
    EXPECT_EQ(ini.FindSection("A"), 0);
    EXPECT_EQ(ini.WriteSection("A"), 0);
    EXPECT_EQ(ini.WriteText("x"), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(number, 5);

    // A folder that does not exist makes OpenForWrite answer 0.
    ini.SetFolder(dir / "no-such-folder/");
    EXPECT_EQ(ini.OpenForWrite(), 0);
}

// Only ' ' counts as a blank. A tab is content, so "\t a \t" comes back unchanged, and an
// all-space text becomes empty.
TEST(IniFile, TrimSpacesRemovesOnlyBlanks) {
    EXPECT_EQ(CIniFile::TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(CIniFile::TrimSpaces("    "), "");
    EXPECT_EQ(CIniFile::TrimSpaces(""), "");
    EXPECT_EQ(CIniFile::TrimSpaces("\t a \t"), "\t a \t");
}

// FindSection matches any line containing the text. Empty text matches the first line, and "ec]"
// matches "[Sec]".
TEST(IniFile, FindSectionStopsAtTheFirstLineContainingTheText) {
    TempFolder dir;
    WriteBytes(dir / "t.ini", "first\r\n[Sec]\r\nk=v\r\n");
    CIniFile ini;
    ini.SetFolder(dir.folder());
    ini.SetFileName("t");
    ASSERT_EQ(ini.OpenForRead(), 1);
    EXPECT_EQ(ini.FindSection(""), 1);
    EXPECT_EQ(ini.FindSection("ec]"), 1);
    EXPECT_EQ(ini.FindSection("absent"), 0);
    // Each lookup starts again from the top, so the order of reads is free.
    std::string v;
    EXPECT_EQ(ini.ReadKeyString("Sec", "k", v), 1);
    // "first" is found on the first line, and the key search then runs past "[Sec]" to k=v.
    EXPECT_EQ(ini.ReadKeyString("first", "k", v), 1);
    EXPECT_EQ(v, "v");
}

}  // namespace
