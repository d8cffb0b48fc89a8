/*
 * Lists where the operator's guide may lie, the program's own install prefix before the package
 * prefix, and returns the first candidate that stat reports as a regular file.
 */
#include "app/operator_guide.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/program_paths.h"

namespace {
constexpr const char* kGuideUnderPrefix = "share/doc/tallydesk/guide.md";
constexpr const char* kPackagePrefix = "/usr/";
}  // namespace

std::vector<std::string> OperatorGuideCandidates(const std::string& programFolder) {
    std::vector<std::string> places;
    for (const std::string& prefix :
         {InstallPrefixFolder(programFolder), std::string(kPackagePrefix)}) {
        const std::string guide = prefix + kGuideUnderPrefix;
        // A prefix equal to the package's yields the same path, which is kept only once.
        if (std::find(places.begin(), places.end(), guide) == places.end()) places.push_back(guide);
    }
    return places;
}

std::string FindOperatorGuide(const std::string& programFolder) {
    for (const std::string& guide : OperatorGuideCandidates(programFolder)) {
        struct stat st;
        if (stat(guide.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return guide;
    }
    return std::string();
}
