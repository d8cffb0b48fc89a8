// The site's connection string in the settings file: [Site] Database=,
// written only when set, so a station without a site keeps the file as
// older readers know it, and read back beside the older keys untouched.
#include <gtest/gtest.h>

#include <string>

#include "app/settings/settings_file.h"
#include "tests/support/temp_folder.h"

using tallytest::ReadBytes;
using tallytest::TempFolder;
using tallytest::WriteBytes;

namespace {

// The day of the settings file's reference file (tests/settings/golden),
// as the file gives it.
StoredSettings ReferenceDay() {
    TempFolder dir;
    WriteBytes(dir / "tallydesk.ini", ReadBytes(TALLY_SETTINGS_GOLDEN));
    StoredSettings day;
    RecordCounters counters;
    EXPECT_TRUE(ReadSettingsFile({dir.folder(), "tallydesk"}, day, counters));
    return day;
}

const RecordCounters kReferenceCounters{12, 3456};
const char kSite[] = "host=db.example port=5432 dbname=tally user=station7";

TEST(SiteSetting, BlankLeavesTheFileAsBeforeAndSetAddsOneSectionAtTheEnd) {
    TempFolder dir;
    const SettingsLocation where{dir.folder(), "tallydesk"};
    const std::string golden = ReadBytes(TALLY_SETTINGS_GOLDEN);
    ASSERT_FALSE(golden.empty());
    StoredSettings day = ReferenceDay();
    ASSERT_TRUE(WriteSettingsFile(where, day, kReferenceCounters));
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"), golden);

    day.siteDatabase = kSite;
    ASSERT_TRUE(WriteSettingsFile(where, day, kReferenceCounters));
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"),
              golden + "[Site]\r\nDatabase=" + kSite + "\r\n\r\n");
    StoredSettings back;
    RecordCounters counters;
    ASSERT_TRUE(ReadSettingsFile(where, back, counters));
    EXPECT_EQ(back.siteDatabase, kSite);
    EXPECT_EQ(back.siteStation, "");

    // An administrator's identifier for the station goes beside it.
    day.siteStation = "line2-station7";
    ASSERT_TRUE(WriteSettingsFile(where, day, kReferenceCounters));
    EXPECT_EQ(ReadBytes(dir / "tallydesk.ini"),
              golden + "[Site]\r\nDatabase=" + kSite + "\r\nStation=line2-station7\r\n\r\n");
    ASSERT_TRUE(ReadSettingsFile(where, back, counters));
    EXPECT_EQ(back.siteDatabase, kSite);
    EXPECT_EQ(back.siteStation, "line2-station7");
}

// Every older key reads the same with a [Site] section in the file,
// wherever a hand edit put it; a file without one leaves the site blank.
TEST(SiteSetting, OlderKeysReadTheSameBesideIt) {
    const std::string golden = ReadBytes(TALLY_SETTINGS_GOLDEN);
    // A connection string that mentions older keys and sections by name.
    const std::string site =
        "[Site]\r\nDatabase=host=db options='-c Count=9' application_name=PrintInf\r\n\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"no section", golden, ""},
        {"at the end", golden + site, "host=db options='-c Count=9' application_name=PrintInf"},
        {"at the start", site + golden, "host=db options='-c Count=9' application_name=PrintInf"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        ASSERT_TRUE(WriteBytes(dir / "tallydesk.ini", c.file));
        StoredSettings read;
        RecordCounters counters;
        ASSERT_TRUE(ReadSettingsFile({dir.folder(), "tallydesk"}, read, counters)) << c.what;
        EXPECT_EQ(read.siteDatabase, c.expected) << c.what;
        read.siteDatabase.clear();
        StoredSettings expected = ReferenceDay();
        EXPECT_EQ(counters.number, kReferenceCounters.number) << c.what;
        EXPECT_EQ(counters.sum, kReferenceCounters.sum) << c.what;
        for (const auto field :
             {&StoredSettings::logDir, &StoredSettings::logDate, &StoredSettings::exportType,
              &StoredSettings::customerId, &StoredSettings::productBatch, &StoredSettings::boxNum,
              &StoredSettings::boxCount, &StoredSettings::operatorText}) {
            EXPECT_EQ(read.*field, expected.*field) << c.what;
        }
        EXPECT_EQ(read.specialCount, 1) << c.what;
    }
}

}  // namespace
