// The capture session with the station's history: what a fetch, TEST-ADD and
// a batch leave in the database, and a database that refuses records while
// the capture, the list and the day log go on.
#include "history/station_history.h"

#include <gtest/gtest.h>
#include <time.h>

#include "app/session/capture_session.h"
#include "tests/history/history_fixture.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_folder.h"

namespace {

class FixedClock : public CaptureClock {
  public:
    // Every record's recordedAt is checked against this fixed local time; Now() keeps returning
    // the value-initialised now.
    FixedClock() { strptime("2026-12-13 10:20:30", "%Y-%m-%d %H:%M:%S", &local); }
    TimePoint Now() override { return now; }
    std::tm LocalTime() override { return local; }
    TimePoint now{};
    std::tm local{};
};

class StationHistoryTest : public ::testing::Test {
  protected:
    // The places are set before LoadSettings, and the fields are written after it, so loaded
    // settings cannot replace the values the records are checked against.
    StationHistoryTest() {
        session.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
        session.LoadSettings();
        EXPECT_TRUE(session.OpenDayLog());
        session.SetHistory(&kept);
        device.connectResult = 1;
        StoredSettings& s = session.settings();
        s.operatorText = "ann";
        s.customerId = "C7";
        s.productBatch = "B07";
        s.boxCount = "40";
    }

    tallytest::TempFolder folder{"tallydesk-station"};
    tallytest::FakeDevice device;
    FixedClock clock;
    CaptureView view;
    // Members are built in declaration order, so the device, clock and view already exist when the
    // session is built from them, and store exists before kept.
    CaptureSession session{device, clock, view};
    history::HistoryStore store{folder / "history.sqlite", {50, 0}};
    history::StationHistory kept{store, "station-7"};
};

TEST_F(StationHistoryTest, ABatchAndItsRecordsAreStoredAsTheListShowsThem) {
    // The four fetched values become three records: the two leading 5s turn into one record of 5
    // flagged as merged, and its running sum stays 5.
    session.settings().specialCount = 1;
    session.StartCapture();
    device.batches = {{5, 5, 6, 7}};
    ASSERT_TRUE(session.Fetch(true));
    session.TakeTestRecord();
    session.StopCapture(true);

    const std::vector<HistoryRecord> records = store.RecordsAfter(0, 100);
    ASSERT_EQ(records.size(), 4u);
    // Running sums add up: 5, 5+6=11, 11+7=18, and the test record's 100 cards give 118.
    const struct {
        int number;
        int cards;
        const char* text;
        int sum;
        bool merged;
        bool test;
    } expected[] = {
        {1, 5, "5", 5, true, false},
        {2, 6, "6", 11, false, false},
        {3, 7, "7", 18, false, false},
        {4, 100, "1004", 118, false, true},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.recordNumber, expected[i].number);
        EXPECT_EQ(r.quantity, expected[i].cards);
        EXPECT_EQ(r.quantityText, expected[i].text);
        EXPECT_EQ(r.runningSum, expected[i].sum);
        EXPECT_EQ(r.specialMerge, expected[i].merged);
        EXPECT_EQ(r.testRecord, expected[i].test);
        EXPECT_EQ(r.station, "station-7");
        EXPECT_EQ(r.operatorName, "ann");
        EXPECT_EQ(r.customer, "C7");
        EXPECT_EQ(r.batch, "B07");
        EXPECT_EQ(r.boxCount, "40");
        // The box number is the record number as text.
        EXPECT_EQ(r.boxNum, std::to_string(expected[i].number));
        EXPECT_EQ(r.recordedAt, "2026-12-13 10:20:30");
        EXPECT_EQ(r.captureId, records[0].captureId);
        // The row as the list shows it.
        EXPECT_EQ(session.book().row(records.size() - 1 - i).quantity, r.quantityText);
    }
    EXPECT_NE(records[0].captureId, 0);

    const std::vector<HistoryEvent> events = store.EventsAfter(0, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, HistoryEvent::Kind::kBatchStart);
    EXPECT_EQ(events[0].batch, "B07");
    // The batch-start event comes before the first record and the batch-end event after the last
    // one, and the end event carries the record count and the card total.
    EXPECT_LT(events[0].sequence, records[0].sequence);
    EXPECT_EQ(events[1].kind, HistoryEvent::Kind::kBatchEnd);
    EXPECT_EQ(events[1].records, 4);
    EXPECT_EQ(events[1].cards, 118);
    EXPECT_EQ(events[1].captureId, records[0].captureId);
    EXPECT_GT(events[1].sequence, records.back().sequence);

    // The next capture is another one; GetRecord outside a capture none.
    session.StartCapture();
    // An empty start and stop still adds exactly one event, and it has a newer capture id.
    session.StopCapture(false);
    device.batches = {{9}};
    ASSERT_TRUE(session.Fetch(false));
    const std::vector<HistoryEvent> later = store.EventsAfter(events[1].sequence, 10);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_GT(later[0].captureId, events[0].captureId);
    // A record fetched outside any capture is stored with capture id 0.
    EXPECT_EQ(store.RecordsAfter(0, 100).back().captureId, 0);
}

// Locked by another program: the list and the day log take every record,
// the pane says so once, and the records reach the database in order later.
TEST_F(StationHistoryTest, ALockedDatabaseNeitherStopsTheCaptureNorLosesRecords) {
    session.StartCapture();
    device.batches = {{1}};
    ASSERT_TRUE(session.Fetch(true));
    history::SqliteConnection other;
    ASSERT_EQ(other.Open(store.path(), SQLITE_OPEN_READWRITE), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and holds it until COMMIT. The DELETE matches no row.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; DELETE FROM counters WHERE 0;"), SQLITE_OK);
    device.batches = {{2, 3}, {4}};
    ASSERT_TRUE(session.Fetch(true));
    ASSERT_TRUE(session.Fetch(true));
    // The three values fetched while the lock is held still reach the list, and the store keeps
    // them waiting.
    EXPECT_EQ(session.book().size(), 4u);
    const std::string& pane = session.pane();
    // find equals rfind only when the warning appears once, and the next line checks that it
    // appears at all.
    EXPECT_EQ(pane.find("Record history cannot be stored"),
              pane.rfind("Record history cannot be stored"));
    EXPECT_NE(pane.find("Record history cannot be stored"), std::string::npos);
    EXPECT_EQ(store.Waiting(), 3u);

    other.Exec("COMMIT");
    other.Close();
    // The capture's ticks try again (at most every two seconds).
    session.Tick();
    EXPECT_NE(session.pane().find("Record history stored again"), std::string::npos);
    EXPECT_EQ(historytest::Quantities(store.RecordsAfter(0, 100)), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
