// Dialogs from templates: layout in dialog units, control states, modal
// runs, the list control, fonts and the Save dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "framework/file_dialog.h"
#include "framework/testing/scripted.h"
#include "tests/framework/test_dialog.h"
#include "tests/support/temp_program_location.h"

namespace {

// The base units are the font's average character size. A dialog unit is a quarter of the base
// width and an eighth of the base height, so 200 x 120 units with 8 x 15 base units gives 400 x
// 225 pixels.
TEST(DialogLayout, FixedsysBaseUnitsAreCloseToEightByFifteen) {
    CTestDlg dlg;
    dlg.Create();
    const QSize base = dlg.BaseUnits();
    EXPECT_NEAR(base.width(), 8, 1);
    EXPECT_NEAR(base.height(), 15, 1);
    // 200 x 120 units; a control at 10,10 of 50 x 14.
    EXPECT_EQ(dlg.Widget()->size(), QSize(200 * base.width() / 4, 120 * base.height() / 8));
    QWidget* edit = dlg.GetDlgItem(IDC_T_UNSIGNED)->Widget();
    EXPECT_EQ(edit->geometry(), dlg.MapDialogRect(10, 10, 50, 14));
    // A control's object name is ctl followed by its id.
    EXPECT_EQ(edit->objectName(), "ctl1100");
    EXPECT_EQ(edit->accessibleName(), "Unsigned");
    // A captioned template, like the one in the modeless test below, keeps its frame instead.
    EXPECT_TRUE(dlg.Widget()->windowFlags() & Qt::FramelessWindowHint);
    dlg.DestroyWindow();
}

TEST(DialogLayout, TemplateStatesAndControlsById) {
    CTestDlg dlg;
    dlg.Create();
    // A control hidden or disabled in the template starts out that way.
    CWnd* hidden = dlg.GetDlgItem(IDC_T_HIDDEN);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->IsWindowVisible());
    EXPECT_FALSE(hidden->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(IDC_T_BUTTON)->IsWindowVisible());
    // An id that is not in the template gives nullptr.
    EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);

    hidden->ShowWindow(SW_SHOW);
    hidden->EnableWindow(TRUE);
    EXPECT_TRUE(hidden->IsWindowVisible());
    EXPECT_TRUE(hidden->IsWindowEnabled());
    dlg.SetDlgItemText(IDC_T_BUTTON, "Again");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_T_BUTTON), "Again");
    dlg.CheckDlgButton(IDC_T_CHECK, BST_CHECKED);
    // BST_CHECKED reads back as 1.
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_T_CHECK), 1u);
    dlg.DestroyWindow();
}

// EndDialog inside OnInitDialog sets the result before the loop starts. DoModal returns that
// result without running the loop, yet the window is still destroyed, so "destroy" is the only
// call recorded.
TEST(DialogModal, EndDialogInOnInitDialogNeverRunsTheLoopButStillDestroys) {
    class EndsAtOnce : public CTestDlg {
      public:
        BOOL OnInitDialog() override {
            CTestDlg::OnInitDialog();
            EndDialog(IDCANCEL);
            return TRUE;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"destroy"});
}

TEST(DialogModal, RunsUntilEscAndReturnsTheResult) {
    CTestDlg dlg;
    bool wasRunning = false;
    // Runs once the modal loop is processing events. It records that the loop is running, then
    // sends Escape to an edit, which is expected to end the dialog with IDCANCEL.
    QTimer::singleShot(0, [&] {
        wasRunning = dlg.IsModalLoopRunning();
        QWidget* edit = dlg.GetDlgItem(IDC_T_TEXT)->Widget();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(edit, &esc);
    });
    QTimer guard;  // never hang the test run
    guard.setSingleShot(true);
    // After 10 s the guard ends the dialog with -99, which fails the result check instead of
    // hanging the run.
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-99); });
    guard.start(10000);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(dlg.calls.back(), "destroy");
}

TEST(ListControl, ReportViewRowsColumnsAndStates) {
    CTestDlg dlg;
    dlg.Create();
    CListCtrl& list = dlg.m_list;
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    // InsertColumn returns the index of the new column.
    EXPECT_EQ(list.InsertColumn(0, "NUMBER", LVCFMT_CENTER, 90), 0);
    EXPECT_EQ(list.InsertColumn(1, "QTY", LVCFMT_LEFT, 140), 1);
    EXPECT_EQ(list.GetColumnHeading(1), "QTY");
    EXPECT_EQ(list.GetColumnWidth(0), 90);
    // The list is a table view. Full-row select turns into row selection, with at most one row
    // selected.
    auto* table = static_cast<QTableView*>(list.Widget());
    EXPECT_TRUE(table->showGrid());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);

    for (int i = 1; i <= 3; ++i) {
        // Each item is inserted at row 0, so the last one, "3", ends on top and "1" ends at row 2.
        EXPECT_EQ(list.InsertItem(0, std::to_string(i)), 0);
        list.SetItemText(0, 1, "q" + std::to_string(i));
    }
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), "3");  // newest on top
    EXPECT_EQ(list.GetItemText(2, 1), "q1");
    // A row that does not exist reads as empty text.
    EXPECT_EQ(list.GetItemText(7, 0), "");  // no such row
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // Searching from -1 starts at the first row; row 1 is the one selected.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    dlg.DestroyWindow();
}

// A supplied model in place of the list's own rows: the list's headings,
// widths and alignment stay, the rows read and select are the model's, and
// the own rows come back when the model is taken away.
TEST(ListControl, ShowsASuppliedModelUnderItsOwnColumns) {
    CTestDlg dlg;
    dlg.Create();
    CListCtrl& list = dlg.m_list;
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "A", LVCFMT_CENTER, 70);
    list.InsertColumn(1, "B", LVCFMT_RIGHT, 50);
    list.InsertItem(0, "own");

    // The model's own heading is replaced by the list's heading "A" when shown.
    QStandardItemModel rows(2, 2);
    rows.setHeaderData(0, Qt::Horizontal, "not shown");
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) rows.setData(rows.index(r, c), QString("r%1c%2").arg(r).arg(c));
    list.SetModel(&rows);
    auto* view = static_cast<QTableView*>(list.Widget());
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.GetColumnHeading(0), "A");
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "A");
    EXPECT_EQ(list.GetColumnWidth(0), 70);
    EXPECT_EQ(list.GetColumnWidth(1), 50);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 1), "r1c1");
    EXPECT_EQ(list.GetItemText(2, 0), "");
    // The first column is always left-aligned; the others follow their format.
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(view->model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    // While a model is supplied, the list's own edits are refused: inserting gives -1, and setting
    // or deleting gives false.
    EXPECT_EQ(list.InsertItem(0, "x"), -1);
    EXPECT_FALSE(list.SetItemText(0, 0, "x"));
    EXPECT_FALSE(list.DeleteItem(0));

    // Rows added to the model show in the list at once, without telling the list.
    rows.insertRow(0);
    rows.setData(rows.index(0, 0), "new");
    EXPECT_EQ(list.GetItemText(0, 0), "new");
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetItemState(0, LVIS_FOCUSED), LVIS_FOCUSED);

    // Clearing the model brings back the single own row along with the column widths.
    list.SetModel(nullptr);
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 0), "own");
    EXPECT_EQ(list.GetColumnWidth(0), 70);
    dlg.DestroyWindow();
}

TEST(Fonts, NamedFacesMapToInstalledOnes) {
    CFont title;
    // The arguments follow the Windows CreateFont order: height, width, escapement, orientation,
    // weight, italic, underline and strike-out, then the charset and hints, with the face last.
    // The italic flag is TRUE here.
    title.CreateFont(24, 0, 0, 0, FW_BOLD, TRUE, FALSE, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS,
                     CLIP_STROKE_PRECIS, DRAFT_QUALITY, VARIABLE_PITCH, "Calibri");
    const QFontInfo info(title.Get());
    EXPECT_EQ(info.family(), "Carlito");
    EXPECT_TRUE(info.bold());
    EXPECT_TRUE(info.italic());
    EXPECT_NEAR(QFontMetrics(title.Get()).height(), 24, 2);
    // Fixedsys maps to an installed fixed-pitch face, and the Chinese face name maps to WenQuanYi
    // Micro Hei.
    EXPECT_TRUE(QFontInfo(DialogFont("Fixedsys", 12)).fixedPitch());
    EXPECT_EQ(QFontInfo(DialogFont("宋体", 9)).family(), "WenQuanYi Micro Hei");
}

TEST(SaveDialog, AsksWithFilterFolderAndExtensionAndAppendsItToABareName) {
    ScriptedDialogs dialogs;
    ScopedSeam<FileDialogService> seam(&dialogs);
    // Three scripted answers, used in turn: a bare name, a name with its own extension, then a
    // cancel given as nullopt.
    dialogs.savePaths = {std::string("/tmp/out/records"), std::string("/tmp/out/r.xls"),
                         std::nullopt};
    // FALSE makes this a Save dialog. xlsx is appended to a chosen name that has no extension, so
    // records becomes records.xlsx while r.xls keeps its own.
    CFileDialog save(FALSE, "xlsx", "Record", OFN_OVERWRITEPROMPT,
                     "Excel (*.xlsx)|*.xlsx|All|*.*||");
    save.m_ofn.lpstrInitialDir = "/tmp/out";
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/tmp/out/records.xlsx");
    EXPECT_EQ(save.GetFileName(), "records.xlsx");
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].filter, "Excel (*.xlsx)|*.xlsx|All|*.*||");
    EXPECT_EQ(dialogs.saveRequests[0].initialFolder, "/tmp/out");
    EXPECT_EQ(dialogs.saveRequests[0].fileName, "Record");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/tmp/out/r.xls");
    // The third answer, nullopt, cancels.
    EXPECT_EQ(save.DoModal(), IDCANCEL);

    // Only one folder is scripted, so the second browse returns false. Both requests still record
    // their titles.
    dialogs.folders = {std::string("/var/log/tally")};
    std::string folder;
    EXPECT_TRUE(BrowseForFolder("Modify log file location", &folder));
    EXPECT_EQ(folder, "/var/log/tally");
    EXPECT_FALSE(BrowseForFolder("Modify log file location", &folder));
    EXPECT_EQ(dialogs.folderTitles.size(), 2u);
}

// Scripted answers are used first. Once they run out, the first button of the box type answers,
// which is YES for MB_YESNO.
TEST(MessageBoxes, ScriptedAnswersThenTheFirstButton) {
    ScriptedDialogs dialogs;
    ScopedSeam<MessageBoxService> seam(&dialogs);
    TempProgramLocation location("tallydesk");
    ScopedSeam<ProgramLocation> where(&location);
    dialogs.answers = {IDNO};
    EXPECT_EQ(AfxMessageBox("Extend?", MB_YESNO), IDNO);
    EXPECT_EQ(AfxMessageBox("Again?", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].caption, "tallydesk");
    EXPECT_EQ(dialogs.shown[1].type & MB_ICONMASK, MB_ICONQUESTION);
}

// Without a seam, the base name is the test program's and the folder ends with a slash. The seam
// then replaces both the folder and the application name.
TEST(ProgramLocationSeam, DefaultIsTheFolderOfTheRunningProgram) {
    EXPECT_EQ(GetProgramBaseName(), "framework_test");
    const std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    TempProgramLocation location("tallydesk");
    ScopedSeam<ProgramLocation> where(&location);
    EXPECT_EQ(GetProgramFolder(), location.Folder());
    EXPECT_EQ(AfxGetAppName(), "tallydesk");
}

}  // namespace

namespace {

// A window's MessageBox uses the caption it is given; an empty caption falls back to the
// application name of the program location.
TEST(MessageBoxes, AWindowsBoxTakesItsCaptionOrTheApplicationName) {
    ScriptedDialogs dialogs;
    ScopedSeam<MessageBoxService> seam(&dialogs);
    TempProgramLocation location("tallydesk");
    ScopedSeam<ProgramLocation> where(&location);
    CTestDlg dlg;
    dlg.Create();
    dialogs.answers = {IDNO};
    EXPECT_EQ(dlg.MessageBox("Connected", "Note", MB_OK), IDNO);
    dlg.MessageBox("Extend the Record Count ?", "", MB_YESNO);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].caption, "Note");
    EXPECT_EQ(dialogs.shown[1].caption, "tallydesk");
    dlg.DestroyWindow();
}

}  // namespace

namespace {

// A modeless progress window over an owner, as the exports show one.
TEST(ModelessDialog, OwnedWindowWithCaptionAndProgress) {
    // A template built in code: a captioned pop-up with an OK button lacking WS_VISIBLE, a label
    // and a progress bar.
    DialogTemplate t;
    t.id = 129;
    t.cx = 187;
    t.cy = 98;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.title = "Please Wait";
    t.fontFace = "System";
    t.pointSize = 10;
    t.controls = {
        {IDOK, ControlClass::Button, "OK", 130, 61, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, ""},
        {1024, ControlClass::Static, "", 7, 18, 173, 12, WS_VISIBLE | SS_LEFT, ""},
        {1026, ControlClass::Progress, "", 13, 50, 159, 12, WS_VISIBLE | WS_BORDER, ""},
    };
    CTestDlg owner;
    owner.Create();
    CDialog wait(t, &owner);
    ASSERT_TRUE(wait.Create());
    // With an owner, the dialog's widget is parented to the owner's widget and starts at the
    // owner's position.
    EXPECT_EQ(wait.Widget()->parentWidget(), owner.Widget());
    EXPECT_FALSE(wait.Widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(wait.Widget()->pos(), owner.Widget()->pos());
    EXPECT_FALSE(wait.Widget()->isVisible());  // not visible in the template
    wait.ShowWindow(SW_SHOW);
    EXPECT_EQ(wait.Widget()->windowTitle(), "Please Wait");
    auto* progress = static_cast<CProgressCtrl*>(wait.GetDlgItem(1026));
    // SetPos returns the previous position and clamps to the range, so 140 is stored as 100.
    progress->SetRange(0, 100);
    EXPECT_EQ(progress->SetPos(40), 0);
    EXPECT_EQ(progress->SetPos(140), 40);
    EXPECT_EQ(progress->GetPos(), 100);
    wait.SetDlgItemText(1024, "Exporting Record Data,Please Wait...");
    // Invalidate and UpdateWindow repaint the window, and the label keeps the text set just
    // before.
    wait.Invalidate();
    wait.UpdateWindow();
    EXPECT_EQ(wait.GetDlgItemText(1024), "Exporting Record Data,Please Wait...");
    EXPECT_FALSE(wait.GetDlgItem(IDOK)->IsWindowVisible());
    // The owned window is destroyed before its owner.
    EXPECT_TRUE(wait.DestroyWindow());
    owner.DestroyWindow();
}

}  // namespace
