// One GetDov_Oz_Er_Record call as the program makes it, with the caller's
// array of 20000 ints; what it handed out is appended to *handed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "link/tallylink.h"

namespace tallytest {

inline bool PollRecords(std::vector<int>* handed) {
    unsigned count = 0xDEAD;
    std::vector<int> values(20000, -1);
    if (GetDov_Oz_Er_Record(&count, values.data()) != 1) return false;
    EXPECT_LE(count, values.size());
    handed->insert(handed->end(), values.begin(),
                   values.begin() + std::min<unsigned>(count, 20000));
    return true;
}

}  // namespace tallytest
