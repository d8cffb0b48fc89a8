// The capture session without a window: a stand-in machine, a clock the test
// moves by hand and a view that records what the session tells it. Plain
// C++, so it also runs under the sanitizers.
#include "app/session/capture_session.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fake_device.h"
#include "tests/support/temp_folder.h"

namespace {

using std::chrono::milliseconds;
using tallytest::FakeDevice;

// Stands still until the test moves it: 10 August 2014, 09:05:12.
class ManualClock : public CaptureClock {
  public:
    ManualClock() { strptime("2014-08-10 09:05:12", "%Y-%m-%d %H:%M:%S", &local); }
    TimePoint Now() override { return now; }
    std::tm LocalTime() override { return local; }
    TimePoint now{};
    std::tm local{};
};

// Each insertion the session announces, and how often it asked to be shown.
class RecordingView : public CaptureView {
  public:
    void PutRecordsOnTop(std::size_t count, const std::function<void()>& change) override {
        insertions.push_back(count);
        change();
    }
    void FetchAnswered(std::size_t values) override { answered.push_back(values); }
    std::vector<std::size_t> insertions;
    std::vector<std::size_t> answered;
};

// The stand-in machine, which may fall silent after a number of record
// calls (the library handed out a full buffer, then the cable came out).
class TiringDevice : public FakeDevice {
  public:
    int GetDov_Oz_Er_Record(unsigned* count, int* values) override {
        if (callsBeforeSilence == 0) return 0;
        if (callsBeforeSilence > 0) --callsBeforeSilence;
        return FakeDevice::GetDov_Oz_Er_Record(count, values);
    }
    // Negative: never silent.
    int callsBeforeSilence = -1;
};

class CaptureSessionTest : public ::testing::Test {
  protected:
    CaptureSessionTest() {
        session.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
        session.LoadSettings();
        EXPECT_TRUE(session.OpenDayLog());
        device.connectResult = 1;
    }

    // The next capture tick, a tick's time after the last.
    void Tick() {
        clock.now += milliseconds(800);
        session.Tick();
    }

    std::vector<std::string> Quantities() const {
        std::vector<std::string> cells;
        for (std::size_t row = 0; row < session.book().size(); ++row)
            cells.push_back(session.book().row(row).quantity);
        return cells;
    }

    std::size_t PaneCount(const std::string& text) const {
        std::size_t n = 0;
        for (std::size_t at = pane().find(text); at != std::string::npos;
             at = pane().find(text, at + 1))
            ++n;
        return n;
    }
    const std::string& pane() const { return session.pane(); }

    tallytest::TempFolder folder{"tallydesk-session"};
    TiringDevice device;
    ManualClock clock;
    RecordingView view;
    CaptureSession session{device, clock, view};
};

// Three silent ticks make the machine lost (said once); reconnects follow the
// session's clock, not the number of ticks; once back, what was counted in
// the meantime comes in numbered on.
TEST_F(CaptureSessionTest, ALostMachineIsRetriedByTheClockAndItsRecordsComeOnceBack) {
    session.StartCapture();
    device.machine.AddRecord(10);
    Tick();
    device.answers = false;
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(PaneCount("Machine lost, waiting for it to come back"), 1u);

    // The first attempt comes at the next tick; then none while the clock
    // stands still, however many ticks run.
    session.Tick();
    EXPECT_EQ(device.connects, 1);
    for (int i = 0; i < 20; ++i) session.Tick();
    EXPECT_EQ(device.connects, 1);
    clock.now += std::chrono::seconds(2);
    session.Tick();
    EXPECT_EQ(device.connects, 2);

    device.machine.AddRecord(20);
    device.machine.AddRecord(30);
    device.answers = true;
    clock.now += std::chrono::seconds(2);
    session.Tick();  // connects, polls: back
    EXPECT_EQ(PaneCount("Machine back, capture goes on"), 1u);
    EXPECT_EQ(PaneCount("Machine lost"), 1u);
    EXPECT_EQ(Quantities(), (std::vector<std::string>{"30", "20", "10"}));
    EXPECT_EQ(session.book().number(), 3);
    EXPECT_EQ(session.totals().sum, 60);
}

// A fetch whose calls come back full takes everything in at once, as one
// insertion and one answered fetch; a full call followed by a
// failed one leaves records held back until they are fetched.
TEST_F(CaptureSessionTest, FullCallsAreFetchedAtOnceAndHeldBackRecordsLater) {
    // No two neighbours equal: SPECIAL_COUNT merges none of them.
    std::vector<int> full(FakeDevice::kBufferValues);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = 1 + static_cast<int>(i % 2);
    device.batches = {full, full, {2, 3}};
    EXPECT_TRUE(session.Fetch(false));
    EXPECT_EQ(view.insertions, (std::vector<std::size_t>{2 * FakeDevice::kBufferValues + 2}));
    EXPECT_EQ(view.answered, (std::vector<std::size_t>{2 * FakeDevice::kBufferValues + 2}));
    EXPECT_FALSE(session.recordsHeldBack());
    EXPECT_EQ(session.book().number(), static_cast<int>(2 * FakeDevice::kBufferValues + 2));

    // The call after a full one fails: the rest stays in the library until
    // the next fetch asks for it.
    device.batches = {full};
    device.machine.AddRecord(7);
    device.callsBeforeSilence = 1;
    EXPECT_TRUE(session.Fetch(false));
    EXPECT_TRUE(session.recordsHeldBack());
    EXPECT_EQ(session.book().row(0).quantity, "2");
    device.callsBeforeSilence = -1;
    session.TakeInHeldBackRecords();
    EXPECT_FALSE(session.recordsHeldBack());
    EXPECT_EQ(session.book().row(0).quantity, "7");
    EXPECT_EQ(session.book().number(), static_cast<int>(3 * FakeDevice::kBufferValues + 3));
}

// The day log's waiting lines are retried by the tick once the session's
// clock says two seconds passed, not before; the pane says when they wait
// and when they are written again.
TEST_F(CaptureSessionTest, WaitingDayLogLinesAreRetriedWhenTheClockSaysSo) {
    const std::string path = session.dayLogPath();
    ASSERT_EQ(unlink(path.c_str()), 0);
    session.WriteValueLine("5");
    EXPECT_TRUE(session.dayLog().Waiting());
    EXPECT_EQ(PaneCount("Day log cannot be written"), 1u);

    folder.WriteFile(path.substr(folder.folder().size()), "--NEW_RECORD LOG FILE-- \r\n");
    session.Tick();
    EXPECT_TRUE(session.dayLog().Waiting());
    clock.now += milliseconds(2000);
    session.Tick();
    EXPECT_FALSE(session.dayLog().Waiting());
    EXPECT_EQ(PaneCount("Day log written again"), 1u);
    EXPECT_EQ(tallytest::ReadBytes(path), "--NEW_RECORD LOG FILE-- \r\n  09:05:12 :5\r\n");
}

// Each fetch that numbered records leaves the counters in the settings
// file, so a restart goes on from them.
TEST_F(CaptureSessionTest, CountersReachTheSettingsFileAfterEachFetch) {
    device.batches = {{4, 5}};
    session.Fetch(false);
    CaptureSession again{device, clock, view};
    again.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.book().number(), 2);
    EXPECT_EQ(again.book().sum(), 9);
    EXPECT_EQ(again.totals().sum, 9);
}

// A fetch's records are made ready aside and on the disk before any row
// shows them: when the view learns of the insertion, the day log holds every
// line of the fetch and the settings file the counters the last record ends
// at, while the book has not taken a record yet. The same for a capture
// tick's fetch, which logs each quantity twice.
TEST_F(CaptureSessionTest, DayLogAndCountersAreOnTheDiskBeforeTheRowsShow) {
    struct DiskAtInsertion : RecordingView {
        void RunAside(const std::function<void()>& work) override {
            ++asides;
            work();
        }
        void PutRecordsOnTop(std::size_t count, const std::function<void()>& change) override {
            dayLog = tallytest::ReadBytes(session->dayLogPath());
            CaptureSession reread{*device, *clock, *this};
            reread.SetPlaces(SettingsLocation{folder, "tallydesk"}, folder);
            reread.LoadSettings();
            counters = reread.book().counters();
            rowsBefore = session->book().size();
            RecordingView::PutRecordsOnTop(count, change);
        }
        CaptureSession* session = nullptr;
        DeviceCalls* device = nullptr;
        CaptureClock* clock = nullptr;
        std::string folder;
        int asides = 0;
        std::string dayLog;
        RecordCounters counters;
        std::size_t rowsBefore = 99;
    };
    const std::string header = tallytest::ReadBytes(session.dayLogPath());
    struct Case {
        bool fromCaptureTimer;
        std::string lines;
    };
    const Case cases[] = {
        {false, "  09:05:12 :4\r\n  09:05:12 :5\r\n"},
        {true, "  09:05:12 :4\r\n  09:05:12 :4\r\n  09:05:12 :5\r\n  09:05:12 :5\r\n"},
    };
    std::string expected = header;
    int number = 0;
    for (const Case& c : cases) {
        DiskAtInsertion disk;
        CaptureSession watched{device, clock, disk};
        disk.session = &watched;
        disk.device = &device;
        disk.clock = &clock;
        disk.folder = folder.folder();
        watched.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
        watched.LoadSettings();
        ASSERT_TRUE(watched.OpenDayLog());
        const std::size_t rows = watched.book().size();
        device.batches = {{4, 5}};
        ASSERT_TRUE(watched.Fetch(c.fromCaptureTimer));
        expected += c.lines;
        number += 2;
        EXPECT_EQ(disk.asides, 1);
        EXPECT_EQ(disk.dayLog, expected);
        EXPECT_EQ(disk.counters.number, number);
        EXPECT_EQ(disk.counters.sum, 9 * number / 2);
        EXPECT_EQ(disk.rowsBefore, rows);
        EXPECT_EQ(disk.insertions, std::vector<std::size_t>{2});
        EXPECT_EQ(watched.book().row(0).quantity, "5");
        EXPECT_EQ(watched.book().number(), number);
    }
}

}  // namespace
