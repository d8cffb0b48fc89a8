// Permission tests as root: root passes every permission check, so a test
// about a folder it may not write would prove nothing. Such a test starts
// with
//
//   if (RanUnprivileged()) return;
//
// As root this runs the same test again in a child process as user nobody
// (the test's whole body, its fixture included, in a fresh process) and
// checks that it passed; the caller then returns. As any other user it
// returns false and the caller goes on with the body itself.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

inline bool RanUnprivileged() {
    if (geteuid() != 0) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> settings = {"HOME=/tmp", "LC_ALL=C.UTF-8"};
    for (const char* name : {"QT_QPA_PLATFORM", "PATH"}) {
        if (const char* value = getenv(name)) settings.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> env;
    for (std::string& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    const char* argv[] = {"unprivileged", filter.c_str(), nullptr};
    constexpr uid_t kNobody = 65534;

    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
        execve("/proc/self/exe", const_cast<char* const*>(argv), env.data());
        _exit(91);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test run as user nobody failed (wait status " << status << ")";
    return true;
}
