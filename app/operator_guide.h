// Where the operator's guide (guide.md with its pictures in guide/) lies for
// the Help window: <prefix>/share/doc/tallydesk/ of the program's own
// prefix, which is /usr/share/doc/tallydesk/ for the package and, in a
// build tree, build/share/doc/tallydesk/ (links the build makes to the
// source tree's guide and pictures, so the guide shown there is the current
// one); then the package's place, for a copy of the program run beside an
// installed package.
#pragma once

#include <string>
#include <vector>

// The places looked at, in order, for a program in programFolder (with its
// trailing '/'), without repeats.
std::vector<std::string> OperatorGuideCandidates(const std::string& programFolder);

// The first of them that is a regular file (a link to one counts); empty
// when there is none.
std::string FindOperatorGuide(const std::string& programFolder);
