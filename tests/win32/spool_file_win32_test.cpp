// The held-back spool's file work on Windows (spool_file_win32.cpp), in a
// temporary folder standing in for %LOCALAPPDATA%.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "link/spool_file.h"

namespace {

using tallylink::SpoolRead;

// Each test gets a fresh folder under the system temp path, named with the process id and the test
// name, and LOCALAPPDATA points at it, so the spool folder resolves inside it and tests cannot see
// each other's files.
class SpoolFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        base = std::string(temp) + "tallylink-spool-" + std::to_string(GetCurrentProcessId()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // CreateDirectoryA fails on an existing folder, so leftovers from an earlier run stop the
        // test instead of mixing with it.
        ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
        ASSERT_TRUE(SetEnvironmentVariableA("LOCALAPPDATA", base.c_str()));
        // Read after LOCALAPPDATA is set, since SpoolFolderPath follows the variable's value at
        // the time of the call, as the first test shows.
        folder = tallylink::SpoolFolderPath();
    }
    void TearDown() override {
        // Best effort: the few names the tests make.
        for (const char* name : {"m.spool", "m.aside", "big", "dir", "m.spool.lock"}) {
            DeleteFileA((folder + "\\" + name).c_str());
            RemoveDirectoryA((folder + "\\" + name).c_str());
        }
        RemoveDirectoryA(folder.c_str());
        DeleteFileA(folder.c_str());
        RemoveDirectoryA(base.c_str());
    }
    std::string base;
    std::string folder;
    std::string bytes;
    std::string error;
};

TEST_F(SpoolFiles, TheFolderIsTallylinkInLocalAppData) {
    EXPECT_EQ(folder, base + "\\tallylink");
    SetEnvironmentVariableA("LOCALAPPDATA", "relative\\path");
    // A relative LOCALAPPDATA gives an empty path rather than a folder relative to the working
    // directory.
    EXPECT_EQ(tallylink::SpoolFolderPath(), "");
}

TEST_F(SpoolFiles, WrittenBytesComeBackWholeAndRemovalIsFinal) {
    EXPECT_EQ(tallylink::ReadSpoolFile(folder, "m.spool", 100, &bytes, &error),
              SpoolRead::kMissing);
    // The explicit length 12 keeps the embedded NUL; together with 0xff and CR LF this checks that
    // writing and reading pass bytes through unchanged.
    const std::string content("TLSPOOL\x01\x00\xff\r\n", 12);
    ASSERT_TRUE(tallylink::WriteSpoolFile(folder, "m.spool", content, &error)) << error;
    ASSERT_EQ(tallylink::ReadSpoolFile(folder, "m.spool", 100, &bytes, &error), SpoolRead::kRead)
        << error;
    EXPECT_EQ(bytes, content);
    // Replacing leaves the new content alone, no temporary file behind.
    ASSERT_TRUE(tallylink::WriteSpoolFile(folder, "m.spool", "second", &error)) << error;
    ASSERT_EQ(tallylink::ReadSpoolFile(folder, "m.spool", 100, &bytes, &error), SpoolRead::kRead);
    EXPECT_EQ(bytes, "second");
    WIN32_FIND_DATAA found;
    // Any name containing ".tmp-" would be a temporary file left by the replacing write.
    HANDLE search = FindFirstFileA((folder + "\\*.tmp-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);

    EXPECT_TRUE(tallylink::SpoolFileExists(folder, "m.spool"));
    ASSERT_TRUE(tallylink::RemoveSpoolFile(folder, "m.spool", &error)) << error;
    EXPECT_FALSE(tallylink::SpoolFileExists(folder, "m.spool"));
    // Removing a file that is already gone still reports success, so removal can be repeated.
    EXPECT_TRUE(tallylink::RemoveSpoolFile(folder, "m.spool", &error));  // already gone
}

TEST_F(SpoolFiles, WhatIsNoPlainFileOfOursIsNotRead) {
    ASSERT_TRUE(tallylink::WriteSpoolFile(folder, "big", std::string(101, 'x'), &error));
    // 101 bytes against a limit of 100 is refused with the same kNotAFile as a folder.
    EXPECT_EQ(tallylink::ReadSpoolFile(folder, "big", 100, &bytes, &error), SpoolRead::kNotAFile);
    ASSERT_TRUE(CreateDirectoryA((folder + "\\dir").c_str(), nullptr));
    EXPECT_EQ(tallylink::ReadSpoolFile(folder, "dir", 100, &bytes, &error), SpoolRead::kNotAFile);
}

TEST_F(SpoolFiles, ADamagedFileIsMovedAsideNotLost) {
    ASSERT_TRUE(tallylink::WriteSpoolFile(folder, "m.spool", "damaged", &error));
    ASSERT_TRUE(tallylink::MoveSpoolFileAside(folder, "m.spool", "m.aside", &error)) << error;
    EXPECT_FALSE(tallylink::SpoolFileExists(folder, "m.spool"));
    ASSERT_EQ(tallylink::ReadSpoolFile(folder, "m.aside", 100, &bytes, &error), SpoolRead::kRead);
    EXPECT_EQ(bytes, "damaged");
}

TEST_F(SpoolFiles, AFileInPlaceOfTheFolderIsRefusedWithAReason) {
    // CREATE_NEW succeeds only because nothing exists yet at the folder path; the plain file now
    // blocks the folder.
    HANDLE f = CreateFileA(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_EQ(tallylink::ReadSpoolFile(folder, "m.spool", 100, &bytes, &error), SpoolRead::kFailed);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(tallylink::WriteSpoolFile(folder, "m.spool", "x", &error));
    EXPECT_FALSE(error.empty());
    // The reason must stay on one line, with no carriage return from system message text.
    EXPECT_EQ(error.find('\r'), std::string::npos) << error;
}

// One machine's spool lock is held by one process at a time (a second
// open in this process is refused as another process's would be), and it
// goes, file and all, with its holder.
TEST_F(SpoolFiles, TheLockIsHeldByOneAndGoesWithIt) {
    using tallylink::SpoolLockResult;
    tallylink::SpoolLock first;
    tallylink::SpoolLock second;
    EXPECT_EQ(tallylink::LockSpool(folder, "m.spool.lock", false, &first, &error),
              SpoolLockResult::kMissing);
    ASSERT_EQ(tallylink::LockSpool(folder, "m.spool.lock", true, &first, &error),
              SpoolLockResult::kTaken)
        << error;
    // A second holder in the same process gets kBusy while the first still holds the lock.
    EXPECT_EQ(tallylink::LockSpool(folder, "m.spool.lock", false, &second, &error),
              SpoolLockResult::kBusy);
    first.Release();
    // Release deletes the lock file as well as freeing the lock.
    EXPECT_FALSE(tallylink::SpoolFileExists(folder, "m.spool.lock"));
    EXPECT_EQ(tallylink::LockSpool(folder, "m.spool.lock", false, &second, &error),
              SpoolLockResult::kTaken)
        << error;
}

}  // namespace
