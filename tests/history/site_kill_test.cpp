// The program killed in the middle of a send (SIGKILL: no chance to tidy
// up, a statement perhaps half sent) and started again, several times:
// every record once at the site.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "history/history_store.h"
#include "tests/support/child_process.h"
#include "tests/support/private_postgres.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace {

TEST(SiteKill, ASenderKilledMidSendAndRestartedSendsEachRecordOnce) {
    tallytest::PrivatePostgres server;
    TALLY_SKIP_WITHOUT_POSTGRES(server);
    const std::string site = server.FreshDatabase();
    tallytest::TempFolder folder("tallydesk-kill");
    const std::string path = folder / "history.sqlite";
    constexpr int kRecords = 30000;
    std::int64_t last = 0;
    {
        history::HistoryStore store(path);
        std::vector<history::HistoryEntry> entries;
        for (int i = 0; i < kRecords; ++i) {
            HistoryRecord r;
            r.station = "st";
            r.quantity = 1 + i % 250;
            r.recordedAt = "2026-12-13 10:00:00";
            entries.emplace_back(r);
            if (i % 1000 == 999) {
                HistoryEvent e;
                e.station = "st";
                e.kind = HistoryEvent::Kind::kBatchEnd;
                entries.emplace_back(e);
            }
        }
        ASSERT_EQ(store.Store(std::move(entries)), "");
        // The last row is a batch end; a new file numbers from the clock.
        last = store.EventsAfter(0, kRecords).back().sequence;
    }
    const int rows = kRecords + kRecords / 1000;
    const std::string held =
        "SELECT (SELECT count(*) FROM count_records) + (SELECT count(*) FROM batch_events)";
    const auto Held = [&] { return std::atoi(server.Query(site, held).c_str()); };
    const std::vector<std::string> args = {path, site, "st", "10", std::to_string(last)};

    // Killed at three points of the send, each further on than the last.
    for (const int killAt : {1000, 8000, 15000}) {
        tallytest::ChildProcess sender(TALLY_SEND_CHILD, args);
        ASSERT_TRUE(tallytest::WaitUntil([&] { return Held() >= killAt; }, tallytest::kWaitLimit,
                                         std::chrono::milliseconds(2)))
            << sender.Output();
        EXPECT_EQ(sender.Stop(SIGKILL), 128 + SIGKILL);
        ASSERT_LT(Held(), rows) << "the send ended before it was killed: nothing shown";
    }
    tallytest::ChildProcess sender(TALLY_SEND_CHILD, args);
    ASSERT_TRUE(sender.WaitForText("sent " + std::to_string(last), std::chrono::seconds(120)))
        << sender.Output();
    EXPECT_EQ(sender.Wait(), 0);
    EXPECT_EQ(server.Query(site,
                           "SELECT count(*) || '/' || count(DISTINCT sequence) || '/' || "
                           "sum(quantity) FROM count_records"),
              std::to_string(kRecords) + "/" + std::to_string(kRecords) + "/" +
                  std::to_string(kRecords / 250 * (250 * 251 / 2)));
    EXPECT_EQ(server.Query(site, "SELECT count(*) || '/' || max(sequence) FROM batch_events"),
              std::to_string(kRecords / 1000) + "/" + std::to_string(last));
}

}  // namespace
