// The real main window with [Site] Database= in its settings file
// (offscreen, a private PostgreSQL server): records taken in reach the
// site, a site that goes away and comes back is said once each in the
// pane, and the History window shows the whole site with a station filter.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/window/history_window.h"
#include "app/window/resource.h"
#include "history/site_connection.h"
#include "history/site_schema.h"
#include "history/site_upload.h"
#include "history/station_history.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/private_postgres.h"
#include "tests/support/qt_wait_until.h"

namespace {

using tallytest::QtWaitUntil;

class SiteWindowTest : public MainWindowTest {
  protected:
    void SetUp() override {
        TALLY_SKIP_WITHOUT_POSTGRES(server);
        site = server.FreshDatabase();
        location.Write("tallydesk.ini", "[Site]\r\nDatabase=" + site + extra + "\r\n");
        dlg.Create();
    }
    void TearDown() override {
        if (dlg.Widget() != nullptr) dlg.DestroyWindow();
    }
    int Count(const std::string& sql) { return std::atoi(server.Query(site, sql).c_str()); }
    int PaneLines(const std::string& text) {
        const std::string& pane = dlg.Session().pane();
        int n = 0;
        for (std::size_t at = 0; (at = pane.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // Another station's records at the site, taken in today.
    void OtherStation(int records) {
        SiteConnection other;
        std::string why;
        ASSERT_TRUE(other.Connect(site, why) && EnsureSiteSchema(other, why)) << why;
        std::vector<HistoryRecord> rows;
        for (int i = 1; i <= records; ++i) {
            HistoryRecord r;
            r.station = "other";
            r.sequence = i;
            r.recordNumber = i;
            r.quantity = 10 * i;
            r.quantityText = std::to_string(r.quantity);
            r.recordedAt = "2014-08-10 08:00:0" + std::to_string(i);
            r.recordedAtUtc = 1407657600 + i;
            rows.push_back(r);
        }
        std::int64_t conflicts = 0;
        ASSERT_TRUE(SendToSite(other, rows, {}, {"other-id", "", 0}, conflicts, why)) << why;
    }

    tallytest::PrivatePostgres server;
    std::string site;
    std::string extra;  // added to the connection string in the settings file
    CMytallydeskDlg dlg;
};

class SitePasswordTest : public SiteWindowTest {
  protected:
    SitePasswordTest() { extra = " password=secret"; }
};

// The server trusts the socket, so the records go all the same; the pane
// says where the password belongs, once.
TEST_F(SitePasswordTest, APasswordInTheSettingsFileIsPointedOut) {
    ASSERT_TRUE(QtWaitUntil([&] { return PaneLines("holds the password") == 1; }))
        << dlg.Session().pane();
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_TRUE(QtWaitUntil([&] { return Count("SELECT count(*) FROM count_records") == 1; }));
    EXPECT_EQ(PaneLines("Site database"), 1) << dlg.Session().pane();
}

TEST_F(SiteWindowTest, RecordsTakenInReachTheSiteThroughAStopOfTheSite) {
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_TRUE(QtWaitUntil([&] { return Count("SELECT count(*) FROM count_records") == 1; }));
    EXPECT_EQ(server.Query(site,
                           "SELECT station || ' ' || quantity || ' ' || test_record "
                           "FROM count_records"),
              history::StationName() + " 100 true");

    ASSERT_TRUE(server.Stop());
    dlg.SendCommand(IDC_TEST_ADD);
    // No capture runs: the window shows the sender's lines by itself.
    ASSERT_TRUE(QtWaitUntil([&] { return PaneLines("Site database cannot be reached") == 1; }))
        << dlg.Session().pane();
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_TRUE(server.Start()) << server.why();
    ASSERT_TRUE(QtWaitUntil([&] { return PaneLines("Site database reached again") == 1; }))
        << dlg.Session().pane();
    ASSERT_TRUE(QtWaitUntil([&] { return Count("SELECT count(*) FROM count_records") == 3; }));
    EXPECT_EQ(Count("SELECT count(DISTINCT sequence) FROM count_records"), 3);
    EXPECT_EQ(PaneLines("Site database"), 2) << dlg.Session().pane();
}

TEST_F(SiteWindowTest, TheHistoryWindowShowsTheWholeSiteWithAStationFilter) {
    dlg.SendCommand(IDC_TEST_ADD);
    dlg.SendCommand(IDC_TEST_ADD);
    ASSERT_TRUE(QtWaitUntil([&] { return Count("SELECT count(*) FROM count_records") == 2; }));
    OtherStation(3);

    dlg.SendCommand(IDC_HISTORY);
    ASSERT_NE(dlg.History(), nullptr);
    HistoryWindow& window = *dlg.History();
    EXPECT_EQ(window.model().rowCount(), 2);  // the station's own history first
    // The identity its rows went under, beside its host name.
    EXPECT_EQ(window.StationText().toStdString(),
              "This station: " + history::StationName() + "\nIdentity: " +
                  server.Query(site,
                               "SELECT string_agg(DISTINCT station_id, ',') FROM count_records"
                               " WHERE station_id <> 'other-id'"));

    QCheckBox* whole = nullptr;
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->accessibleName() == "Whole site") whole = box;
    ASSERT_NE(whole, nullptr);
    QLineEdit* station = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text().remove('&') == "Station")
            station = qobject_cast<QLineEdit*>(label->buddy());
    ASSERT_NE(station, nullptr);

    whole->setChecked(true);
    EXPECT_EQ(window.model().rowCount(), 5);
    EXPECT_EQ(window.TotalsText(), "Records: 5   Cards: 260");
    const struct {
        std::string station;
        int rows;
        const char* totals;
    } cases[] = {
        {"other", 3, "Records: 3   Cards: 60"},
        {history::StationName(), 2, "Records: 2   Cards: 200"},
        {"nowhere", 0, "Records: 0   Cards: 0"},
    };
    for (const auto& c : cases) {
        station->setText(QString::fromStdString(c.station));
        window.Find();
        EXPECT_EQ(window.model().rowCount(), c.rows) << c.station;
        EXPECT_EQ(window.TotalsText(), c.totals) << c.station;
    }

    // Back to the station's own history: the station filter applies there
    // too, and the other station's records are not in it.
    station->clear();
    whole->setChecked(false);
    EXPECT_EQ(window.model().rowCount(), 2);

    // A site that cannot be reached: nothing found, and why.
    ASSERT_TRUE(server.Stop());
    whole->setChecked(true);
    EXPECT_EQ(window.model().rowCount(), 0);
    QLabel* status = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->accessibleName() == "Status") status = label;
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains("Site database")) << status->text().toStdString();
}

}  // namespace
