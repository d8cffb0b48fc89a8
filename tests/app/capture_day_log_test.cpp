// The day log as the window's handlers write it: a whole day against the
// reference file, one line or two per record depending on where it came
// from, batch ends, a restart on the same day, a day log removed by hand.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/app/capture_fixture.h"

namespace {

// Reads a reference file whole in binary mode, so its \r\n line ends stay byte for byte; a missing
// file gives an empty string, which the size check in the first test catches before any
// comparison.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(TALLY_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every expected day log begins with this line, trailing space included.
const char kHeader[] = "--NEW_RECORD LOG FILE-- \r\n";

}  // namespace

// Started on 10 August 2014 without a log folder; START_CAPTURE at 09:05
// with P_Batch B07 and Operator 12; a tick at 09:05:12 brings 100 and 50;
// STOP_CAPTURE at 09:06.
TEST_F(CaptureTest, OneBatchByTheCaptureTimerMatchesTheReferenceDayLog) {
    // Written before Open so that the window reads it when created: the counters start at zero,
    // and the [PrintInf] values are the ones the reference log's batch header should carry.
    location.Write("tallydesk.ini",
                   "[Card Counter]\r\nCount=0\r\nSum=0\r\nDIR_LOG=\r\nFilename=2014-08-10\r\n"
                   "\r\n[PrintInf]\r\nBatchNo=B07\r\nStampNo=12\r\n");
    At(9, 4, 30);
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    At(9, 5, 0);
    // The batch header is stamped from the clock at this press, to the minute only.
    dlg.SendCommand(IDC_START_CAPTURE);
    At(9, 5, 12);
    Tick({100, 50});
    At(9, 6, 3);
    // The same command a second time stops the capture, which ends the batch with its sum and end
    // lines.
    dlg.SendCommand(IDC_START_CAPTURE);

    const std::string expected = Golden("2014-08-10.log");
    // Checking the length first tells an empty or changed reference file apart from a wrong day
    // log.
    ASSERT_EQ(expected.size(), 236u);
    EXPECT_EQ(DayLog(), expected);
    // The newest record is on top, so the second value of the tick, 50, comes first.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"50", "100"}));
}

TEST_F(CaptureTest, GetRecordAndTestAddWriteOneLineARecordAndEndBatchTwiceTwoEnds) {
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    // Queued as the answer to the next record fetch; a fetch by this command logs each value once,
    // while a capture tick logs each value twice.
    device.batches.push_back({7, -5});
    dlg.SendCommand(IDC_GET_RECORD);  // answered Yes (first button)
    At(9, 6, 1);
    dlg.SendCommand(IDC_TEST_ADD);  // Yes: record 3, quantity "1003"
    At(9, 7, 0);
    dlg.SendCommand(IDC_END_BATCH);
    // A second end with nothing in between is still written, with the sum back at 0.
    dlg.SendCommand(IDC_END_BATCH);
    EXPECT_EQ(DayLog(), std::string(kHeader) + Lines({
                                                   "  09:05:12 :7",
                                                   "  09:05:12 :-5",
                                                   "  09:06:01 :1003",
                                                   "----SUM IS :102 ",
                                                   "-------------BATCH  END------------- ",
                                                   "----SUM IS :0 ",
                                                   "-------------BATCH  END------------- ",
                                               }));
}

TEST_F(CaptureTest, DisconnectDuringACaptureLeavesTheBatchWithoutAnEnd) {
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    // One value from a capture tick gives two identical lines, both stamped with the clock's
    // 09:05:12; the header's ProductBatch and Operator stay empty because no settings file was
    // written.
    Tick({3});
    dlg.SendCommand(IDC_DISCONNECT);
    EXPECT_EQ(DayLog(), std::string(kHeader) + Lines({
                                                   "------08/10/2014  09:05  BATCH -------- ",
                                                   "ProductBatch:",
                                                   "Operator:",
                                                   "SCAN RESULT:",
                                                   "  09:05:12 :3",
                                                   "  09:05:12 :3",
                                               }));
}

TEST_F(CaptureTest, ARestartOnTheSameDayAppendsWithoutASecondHeader) {
    Open();
    dlg.SendCommand(IDC_TEST_ADD);
    // Closing the first window before the second one opens.
    dlg.DestroyWindow();
    const std::string first = DayLog();
    EXPECT_EQ(first, std::string(kHeader) + Lines({"  09:05:12 :1001"}));

    // The second window uses the same folder: it finds the saved Count, so numbering goes on, and
    // it finds the day log already there, so it adds no header.
    CMytallydeskDlg again;
    again.Create();
    At(10, 0, 0);
    again.SendCommand(IDC_TEST_ADD);  // numbering goes on from the saved Count
    again.DestroyWindow();
    EXPECT_EQ(DayLog(), first + Lines({"  10:00:00 :1002"}));
}

// The lines of a day log removed by hand wait, in order, and the pane says
// so once; they go out, before the next line, once the day log is made
// again, and the pane says that too.
TEST_F(CaptureTest, ADayLogRemovedByHandKeepsItsLinesWaitingUntilItIsMadeAgain) {
    Open();
    const std::string path = location.Folder() + "Record/2014-08-10.log";
    // Removed after Open, so the session holds a path whose file no longer exists.
    std::filesystem::remove(path);
    dlg.SendCommand(IDC_TEST_ADD);
    dlg.Session().pane() += "operator's own text\r\n";
    // The header's lines join the waiting lines behind the one from TEST_ADD, yet the pane notice,
    // written at the first failure, still counts 1 line.
    dlg.Session().WriteBatchHeader();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A failed write opens no dialog of its own.
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"是否记录累加？"});  // its question only
    EXPECT_EQ(dlg.Session().pane(),
              "------09:05:12 Day log cannot be written (No such file or directory): 1 lines "
              "waiting-------- \r\noperator's own text\r\n");

    // The folder picker (also when cancelled) opens the day log again.
    dlg.OpenDayLog();
    // The waiting batch header keeps its 09:05 stamp from when it was queued, while the new line
    // carries 09:06:00.
    At(9, 6, 0);
    dlg.SendCommand(IDC_TEST_ADD);
    EXPECT_EQ(DayLog(),
              std::string(kHeader) +
                  Lines({"  09:05:12 :1001", "------08/10/2014  09:05  BATCH -------- ",
                         "ProductBatch:", "Operator:", "SCAN RESULT:", "  09:06:00 :1002"}));
    // The written-again notice comes after the operator's text, at the end of the pane, whereas
    // the first notice was at its start.
    EXPECT_NE(dlg.Session().pane().find("operator's own text\r\n------09:06:00 Day log written "
                                        "again-------- \r\n"),
              std::string::npos)
        << dlg.Session().pane();
}

TEST_F(CaptureTest, StopAndStartAgainEndsOneBatchAndOpensTheNextNumberingOn) {
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    Tick({3});
    // The sum counts the value 3 once, even though it was logged twice.
    dlg.SendCommand(IDC_START_CAPTURE);
    At(9, 10, 0);
    dlg.SendCommand(IDC_START_CAPTURE);
    Tick({4});
    // Numbering runs on across batches: the second batch's record is 2.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(DayLog(), std::string(kHeader) + Lines({
                                                   "------08/10/2014  09:05  BATCH -------- ",
                                                   "ProductBatch:",
                                                   "Operator:",
                                                   "SCAN RESULT:",
                                                   "  09:05:12 :3",
                                                   "  09:05:12 :3",
                                                   "----SUM IS :3 ",
                                                   "-------------BATCH  END------------- ",
                                                   "------08/10/2014  09:10  BATCH -------- ",
                                                   "ProductBatch:",
                                                   "Operator:",
                                                   "SCAN RESULT:",
                                                   "  09:10:00 :4",
                                                   "  09:10:00 :4",
                                               }));
}

TEST_F(CaptureTest, ABatchOverMidnightStaysInTheDayLogOfItsStart) {
    // Only the hour and minute change here; the day stays the 10th until the tick below.
    clock.now.tm_hour = 23;
    clock.now.tm_min = 59;
    Open();
    device.connectResult = 1;
    dlg.SendCommand(IDC_CONNECT_MACHINE);
    dlg.SendCommand(IDC_START_CAPTURE);
    // The date moves on while the batch is open.
    clock.now.tm_mday = 11;
    At(0, 0, 30);
    dlg.SendCommand(IDC_START_CAPTURE);
    // No log is made for the new day: the end lines go to the log of the day the batch started.
    EXPECT_FALSE(std::filesystem::exists(location.Folder() + "Record/2014-08-11.log"));
    EXPECT_EQ(DayLog(), std::string(kHeader) + Lines({
                                                   "------08/10/2014  23:59  BATCH -------- ",
                                                   "ProductBatch:",
                                                   "Operator:",
                                                   "SCAN RESULT:",
                                                   "----SUM IS :0 ",
                                                   "-------------BATCH  END------------- ",
                                               }));
}
