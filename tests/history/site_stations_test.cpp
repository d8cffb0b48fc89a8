// Two counting stations at once, each a capture session with its simulated
// machine and its own history database, under one host name (a cloned PC
// image), linked to one site as the program links them (the sender reading
// the station's database through a connection of its own), while the site
// is stopped and started again mid-capture: every record once at the site
// under its station's identity, and the pane says once that the site went
// and once that it came back.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/session/capture_session.h"
#include "history/history_store.h"
#include "history/site_link.h"
#include "history/station_history.h"
#include "tests/support/fake_device.h"
#include "tests/support/private_postgres.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace {

using tallytest::WaitUntil;

class StationClock : public CaptureClock {
  public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    std::tm LocalTime() override {
        std::tm local{};
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &local);
        return local;
    }
};

// One station: the program's parts below the window.
struct Station {
    // label: the host name the rows carry.
    Station(const std::string& name, const std::string& site, const std::string& label)
        : folder("tallydesk-" + name),
          kept(store, label),
          link(LinkToSite(kept, folder / "history.sqlite", site, label)) {
        session.SetPlaces(SettingsLocation{folder.folder(), "tallydesk"}, folder.folder());
        session.LoadSettings();
        EXPECT_TRUE(session.OpenDayLog());
        session.SetHistory(link.get());
        device.connectResult = 1;
        session.settings().productBatch = name + "-B1";
    }
    // How many pane lines hold text.
    int PaneLines(const std::string& text) const {
        int n = 0;
        for (std::size_t at = 0; (at = session.pane().find(text, at)) != std::string::npos; ++at) {
            ++n;
        }
        return n;
    }

    // One tick of the capture timer after a few counts on the machine.
    void Tick(int f) {
        for (int c = 0; c < 1 + f % 4; ++c) device.machine.AddRecord(50 + (f * 7 + c) % 90);
        session.Tick();
    }

    tallytest::TempFolder folder;
    tallytest::FakeDevice device;
    StationClock clock;
    CaptureView view;
    CaptureSession session{device, clock, view};
    history::HistoryStore store{folder / "history.sqlite"};
    history::StationHistory kept;
    std::unique_ptr<SiteLink> link;
};

TEST(SiteStations, TwoStationsSendingAtOnceThroughASiteRestartEachRecordOnce) {
    tallytest::PrivatePostgres server;
    TALLY_SKIP_WITHOUT_POSTGRES(server);
    const std::string site = server.FreshDatabase();
    Station alpha("alpha", site, "pc-clone"), beta("beta", site, "pc-clone");

    // The two captures tick by turns on this thread, as each program's
    // window thread would (a process has one capture session); their
    // senders run on threads of their own, at once. The site stops for the
    // middle third of the capture.
    constexpr int kTicks = 300;
    alpha.session.StartCapture();
    beta.session.StartCapture();
    for (int f = 0; f < kTicks; ++f) {
        if (f == kTicks / 3) {
            ASSERT_TRUE(server.Stop());
        }
        if (f == 2 * kTicks / 3) {
            ASSERT_TRUE(server.Start()) << server.why();
        }
        alpha.Tick(f);
        beta.Tick(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    alpha.session.StopCapture(true);
    beta.session.StopCapture(true);

    for (Station* station : {&alpha, &beta}) {
        const std::vector<HistoryRecord> kept = station->store.RecordsAfter(0, 100000);
        const std::vector<HistoryEvent> events = station->store.EventsAfter(0, 100000);
        ASSERT_FALSE(kept.empty());
        const std::string who = station->store.Identity().id;
        ASSERT_FALSE(who.empty());
        EXPECT_EQ(station->link->sender().stationId(), who);
        std::int64_t cards = 0;
        for (const HistoryRecord& r : kept) cards += r.quantity;
        const std::string expected = std::to_string(kept.size()) + "/" +
                                     std::to_string(kept.size()) + "/" + std::to_string(cards) +
                                     "/" + std::to_string(events.size());
        const std::string query =
            "SELECT count(*) || '/' || count(DISTINCT sequence) || '/' || sum(quantity) || '/' ||"
            " (SELECT count(*) FROM batch_events WHERE station_id = '" +
            who + "') FROM count_records WHERE station_id = '" + who + "'";
        EXPECT_TRUE(WaitUntil([&] { return server.Query(site, query) == expected; }))
            << who << ": " << server.Query(site, query) << " at the site, " << expected
            << " at the station";
        // The site went away and came back: one line each, as the capture
        // ticks on.
        EXPECT_TRUE(WaitUntil([&] {
            station->session.Tick();
            return station->PaneLines("Site database reached again") == 1;
        })) << station->session.pane();
        EXPECT_EQ(station->PaneLines("Site database cannot be reached"), 1) << who;
        EXPECT_EQ(station->PaneLines("Site database"), 2) << station->session.pane();
    }
    EXPECT_NE(alpha.store.Identity().id, beta.store.Identity().id);
    EXPECT_EQ(server.Query(site, "SELECT count(*) FROM station_conflicts"), "0");
}

// The host name changed while the program ran: a program keeps the name it
// started with for all its rows, and the next start, under the new name
// (and a later one under the old name again), sends what the site lacks,
// each record once under the name it was taken in with, without a word in
// the pane.
TEST(SiteStations, AHostRenamedBetweenRunsLeavesEveryRecordOnceAtTheSite) {
    tallytest::PrivatePostgres server;
    TALLY_SKIP_WITHOUT_POSTGRES(server);
    const std::string site = server.FreshDatabase();
    tallytest::TempFolder folder("tallydesk-renamed");
    const std::string path = folder / "history.sqlite";
    history::HistoryStore store(path);
    int quantity = 0;
    const std::vector<std::string> names = {"pc-old", "pc-new", "pc-old"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        history::StationHistory kept(store, name);
        std::unique_ptr<SiteLink> link = LinkToSite(kept, path, site, name);
        for (int fetch = 0; fetch < 4; ++fetch) {
            std::vector<HistoryRecord> records(3);
            for (HistoryRecord& r : records) {
                r.quantity = ++quantity;
                r.recordedAt = "2026-12-13 08:00:00";
            }
            EXPECT_EQ(link->KeepRecords(records), "");
        }
        const std::string all = std::to_string(quantity);
        EXPECT_TRUE(WaitUntil([&] {
            return server.Query(site,
                                "SELECT count(*) || '/' || count(DISTINCT (station, sequence)) ||"
                                " '/' || count(DISTINCT quantity) FROM count_records") ==
                   all + "/" + all + "/" + all;
        })) << server.Query(site, "SELECT count(*) FROM count_records");
        EXPECT_EQ(link->NextLine(), "");
    }
    EXPECT_EQ(server.Query(site, "SELECT count(*) FROM count_records WHERE station = 'pc-new'"),
              "12");
}

// A station's history file copied to a second PC under the same host name
// (a cloned image), both taking records on: the copy takes a new identity
// at its first start and says so once; every record reaches the site once
// (the ones the two files share once, under the original's identity), and
// nothing goes to the conflicts table.
TEST(SiteStations, ACopiedHistoryFileTakesANewIdentityAndEveryRecordArrivesOnce) {
    tallytest::PrivatePostgres server;
    TALLY_SKIP_WITHOUT_POSTGRES(server);
    const std::string site = server.FreshDatabase();
    tallytest::TempFolder folder("tallydesk-copied");
    const std::string original = folder / "original.sqlite", copy = folder / "copy.sqlite";
    const auto take = [](RecordHistory& history, int from, int n) {
        std::vector<HistoryRecord> records(n);
        for (HistoryRecord& r : records) {
            r.quantity = from++;
            r.recordedAt = "2026-12-13 08:00:00";
        }
        return history.KeepRecords(records);
    };
    const std::string all =
        "SELECT count(*) || '/' || count(DISTINCT quantity) || '/' || count(DISTINCT station_id)"
        " || '/' || (SELECT count(*) FROM station_conflicts) FROM count_records";
    {
        history::HistoryStore store(original);
        history::StationHistory kept(store, "pc-clone");
        std::unique_ptr<SiteLink> link = LinkToSite(kept, original, site, "pc-clone");
        EXPECT_EQ(take(*link, 1, 10), "");
        EXPECT_TRUE(WaitUntil([&] { return server.Query(site, all) == "10/10/1/0"; }));
    }
    std::filesystem::copy_file(original, copy);

    history::HistoryStore storeA(original), storeB(copy);
    history::StationHistory keptA(storeA, "pc-clone"), keptB(storeB, "pc-clone");
    std::unique_ptr<SiteLink> a = LinkToSite(keptA, original, site, "pc-clone");
    std::unique_ptr<SiteLink> b = LinkToSite(keptB, copy, site, "pc-clone");
    std::string notesB;
    for (int fetch = 0; fetch < 5; ++fetch) {
        EXPECT_EQ(take(*a, 100 + 10 * fetch, 3), "");
        notesB += take(*b, 200 + 10 * fetch, 3);
    }
    EXPECT_EQ(notesB, "Record history file " + copy +
                          " is a copy of a station's history (it lay elsewhere when last used); "
                          "this station takes the new identity " +
                          storeB.Identity().id + " for the site");
    EXPECT_TRUE(WaitUntil([&] { return server.Query(site, all) == "40/40/2/0"; }))
        << server.Query(site, all);
    EXPECT_EQ(server.Query(site, "SELECT count(*) FROM count_records WHERE station_id = '" +
                                     storeB.Identity().id + "'"),
              "15");
    for (SiteLink* link : {a.get(), b.get()}) EXPECT_EQ(link->NextLine(), "");
}

}  // namespace
