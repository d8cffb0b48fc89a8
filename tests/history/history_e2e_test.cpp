// Records counted on the simulator (on a pseudo-terminal, through the real
// device library) and taken in by the real window are found again in the
// History window after a restart, while the main list starts empty.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

#include "app/window/device_calls.h"
#include "app/window/history_window.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/testing/scripted.h"
#include "history/history_store.h"
#include "tests/support/fake_device.h"
#include "tests/support/qt_wait_until.h"
#include "tests/support/tallysim_child.h"
#include "tests/support/temp_program_location.h"

namespace {

class HistoryEndToEnd : public ::testing::Test {
  protected:
    ScriptedDialogs dialogs;
    TempProgramLocation location{"tallydesk"};
    SimulatorPorts ports{location.Folder()};
    FixedClock clock{2014, 8, 10, 9, 5, 12};
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    ScopedSeam<ProgramLocation> where{&location};
    ScopedSeam<Clock> now{&clock};
    tallytest::FakeDevice device{Device()};
    ScopedSeam<DeviceCalls> machine{&device};
};

TEST_F(HistoryEndToEnd, RecordsTakenInAreFoundAgainAfterARestart) {
    Tallysim sim(location.Folder(), {});
    ASSERT_TRUE(sim.running());
    ASSERT_TRUE(sim.WaitReady()) << sim.Log();
    {
        CMytallydeskDlg dlg;
        dlg.SetCaptureInterval(200);
        dlg.Create();
        dlg.SetDlgItemText(IDC_PRODUCT_BATCH, "B07");
        dlg.SetDlgItemText(IDC_CUSTOMER_ID, "C3");
        dlg.SetDlgItemText(IDC_OPERATOR, "ann");
        dlg.SendCommand(IDC_SAVE);
        dlg.SendCommand(IDC_CONNECT_MACHINE);
        dlg.SendCommand(IDC_START_CAPTURE);
        sim.Count(120);
        sim.Count(75);
        ASSERT_TRUE(tallytest::QtWaitUntil([&] { return dlg.RecordList().GetItemCount() >= 2; }))
            << sim.Log();
        dlg.SendCommand(IDC_END_BATCH);
        // The list shows nothing the database does not hold already.
        history::HistoryStore reader(dlg.HistoryPath());
        EXPECT_EQ(reader.RecordsAfter(0, 10).size(), 2u);
        dlg.DestroyWindow();
    }

    CMytallydeskDlg again;
    again.Create();
    EXPECT_EQ(again.RecordList().GetItemCount(), 0);
    again.SendCommand(IDC_HISTORY);
    HistoryWindow* window = again.History();
    ASSERT_NE(window, nullptr);
    HistoryTableModel& model = window->model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.record(0).quantityText, "75");
    EXPECT_EQ(model.record(1).quantityText, "120");
    EXPECT_EQ(model.record(0).runningSum, 195);
    EXPECT_EQ(model.record(0).batch, "B07");
    EXPECT_EQ(model.record(0).customer, "C3");
    EXPECT_EQ(model.record(0).operatorName, "ann");
    EXPECT_EQ(window->TotalsText(), "Records: 2   Cards: 195");

    // The batch's header and end are there too, the end with its counts.
    history::HistoryStore reader(again.HistoryPath());
    const std::vector<HistoryEvent> events = reader.EventsAfter(0, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, HistoryEvent::Kind::kBatchEnd);
    EXPECT_EQ(events[1].records, 2);
    EXPECT_EQ(events[1].cards, 195);
    again.DestroyWindow();
}

}  // namespace
