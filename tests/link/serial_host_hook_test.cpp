// The failure report reaches the host program through the hook it exports.
// This program links the shared library, as tallydesk does, and exports
// tallylink_show_failure itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "link/tallylink.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_texts;
std::vector<std::string> g_captions;

}  // namespace

extern "C" void tallylink_show_failure(const char* text, const char* caption) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_texts.push_back(text);
    g_captions.push_back(caption);
}

namespace {

TEST(HostHook, PortFailureReportsGoToTheHostsHook) {
    const tallytest::TempFolder root("tallyhook");
    const std::string ports = root.MakeDir("ports");
    const std::string link = ports + "/NRV7350K Card Counter (COM7)";
    root.MakeDir("sys");
    // A pseudo-terminal plays the machine's port; closing its far end is
    // the machine pulled out, which the monitor thread reports.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(symlink(ptsname(master), link.c_str()), 0);
    setenv("TALLYLINK_PORT_DIR", ports.c_str(), 1);
    setenv("TALLYLINK_SYSFS_ROOT", (root / "sys").c_str(), 1);

    ASSERT_EQ(ConnectDov_Oz_Er(), 1);
    close(master);
    int sum = 0, records = 0;
    // The machine is gone: calls fail, and the monitor thread reports it.
    EXPECT_TRUE(tallytest::WaitUntil([&] {
        GetDov_Oz_Er_State(&sum, &records);
        std::lock_guard<std::mutex> lock(g_lock);
        return !g_texts.empty();
    }));
    EXPECT_EQ(DisConnectDov_Oz_Er(), 1);

    std::lock_guard<std::mutex> lock(g_lock);
    ASSERT_FALSE(g_texts.empty());
    EXPECT_NE(g_texts[0].find("Failed with the following error: \n"), std::string::npos);
    EXPECT_NE(g_texts[0].find("\nPort: 7\n"), std::string::npos);
    for (const std::string& caption : g_captions) EXPECT_EQ(caption, "Application Error");
}

}  // namespace
