// Permission tests as root: root passes every permission check, so a test
// about a folder it may not write would prove nothing. Such a test starts
// with
//
//   if (RanUnprivileged()) return;
//
// As root this runs the same test again in a child process without the
// powers that bypass file permissions (the test's whole body, its fixture
// included, in a fresh process) and checks that it passed; the caller then
// returns. As any other user it returns false and the caller goes on with
// the body itself.
//
// The child stays root but drops every capability, with the securebits that
// keep exec from giving them back: file modes then apply to it as to any
// user, while the build and source trees stay readable wherever they lie
// (a clone under /root as well). Where capabilities cannot be changed it
// becomes user nobody instead.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Whether this process passes file permission checks whatever the modes.
inline bool BypassesFilePermissions() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, caps) != 0) return geteuid() == 0;
    return (caps[0].effective & (1u << CAP_DAC_OVERRIDE)) != 0;
}

inline bool RanUnprivileged() {
    if (!BypassesFilePermissions()) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> settings = {"HOME=/tmp", "LC_ALL=C.UTF-8"};
    for (const char* name : {"QT_QPA_PLATFORM", "PATH"}) {
        if (const char* value = getenv(name)) settings.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> nobodyEnv;
    for (std::string& s : settings) nobodyEnv.push_back(s.data());
    nobodyEnv.push_back(nullptr);
    const char* argv[] = {"unprivileged", filter.c_str(), nullptr};
    constexpr uid_t kNobody = 65534;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};

    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                         SECBIT_NO_SETUID_FIXUP_LOCKED) == 0 &&
            syscall(SYS_capset, &header, none) == 0) {
            execve("/proc/self/exe", const_cast<char* const*>(argv), environ);
            _exit(91);
        }
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
        execve("/proc/self/exe", const_cast<char* const*>(argv), nobodyEnv.data());
        _exit(91);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test run without root's powers failed (wait status " << status << ")";
    return true;
}
