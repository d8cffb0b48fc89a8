// The queues a label printer is chosen from, as a scheduler of the test's
// own describes them: names, descriptions, the default, and why a queue
// that cannot print does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/printing/cups_queue.h"
#include "tests/printing/private_cupsd.h"

namespace tallyprint_test {
namespace {

using tallyprint::FindQueue;
using tallyprint::ListQueues;
using tallyprint::QueueInfo;
using tallyprint::QueueState;

TEST(CupsQueues, NoneWithoutAnyQueue) {
    PrivateCupsd cupsd;
    START_CUPSD_OR_SKIP(cupsd);
    EXPECT_TRUE(ListQueues().empty());
    QueueInfo info;
    EXPECT_FALSE(FindQueue("Labels", &info));
    EXPECT_FALSE(FindQueue("", &info));
}

TEST(CupsQueues, ListedInNameOrderWithDescriptionStateReasonAndDefault) {
    PrivateCupsd cupsd;
    START_CUPSD_OR_SKIP(cupsd);
    ADD_QUEUE(cupsd, "Office", true);
    ADD_QUEUE(cupsd, "Labels", false);
    ADD_QUEUE(cupsd, "Shipping", false);
    std::string why;
    ASSERT_TRUE(cupsd.DescribeQueue("Labels", "Zebra beside the counter", &why)) << why;
    ASSERT_TRUE(cupsd.StopQueue("Shipping", "ribbon out", &why)) << why;
    std::string output;
    ASSERT_TRUE(cupsd.RunTool("cupsreject", {"-r", "moving desks", "Office"}, &output)) << output;

    struct Expected {
        std::string name, description;
        QueueState state;
        bool accepting, isDefault;
        std::string reason, text;
    } const expected[] = {
        {"Labels", "Zebra beside the counter", QueueState::Idle, true, false, "", "idle"},
        {"Office", "Office", QueueState::Idle, false, true, "moving desks",
         "idle, not accepting jobs"},
        {"Shipping", "Shipping", QueueState::Stopped, true, false, "ribbon out",
         "stopped: ribbon out"},
    };
    const std::vector<QueueInfo> queues = ListQueues();
    ASSERT_EQ(queues.size(), 3u);
    for (std::size_t i = 0; i < queues.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        QueueInfo found;
        ASSERT_TRUE(FindQueue(e.name, &found));
        for (const QueueInfo* q : {&queues[i], static_cast<const QueueInfo*>(&found)}) {
            EXPECT_EQ(q->name, e.name);
            // lpadmin names a queue's description after the queue unless
            // told otherwise.
            EXPECT_EQ(q->description, e.description);
            EXPECT_EQ(q->state, e.state);
            EXPECT_EQ(q->accepting, e.accepting);
            EXPECT_EQ(q->reason, e.reason);
            EXPECT_EQ(QueueStateText(*q), e.text);
        }
        EXPECT_EQ(queues[i].isDefault, e.isDefault);
    }

    // A removed queue is gone from both.
    ASSERT_TRUE(cupsd.RemoveQueue("Labels", &why)) << why;
    EXPECT_FALSE(FindQueue("Labels", nullptr));
    EXPECT_EQ(ListQueues().size(), 2u);
}

}  // namespace
}  // namespace tallyprint_test
