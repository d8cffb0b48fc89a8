// Message routing: buttons, the list click, system commands, Enter and Esc.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "framework/testing/scripted.h"
#include "tests/framework/test_dialog.h"
#include "tests/support/qt_wait_until.h"

// clang-format off
BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_BN_CLICKED(IDC_T_BUTTON, &CTestDlg::OnPress)
    ON_NOTIFY(NM_CLICK, IDC_T_LIST, &CTestDlg::OnListClick)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()
// clang-format on

namespace {

// Each test gets a freshly created dialog that is destroyed afterwards. Message boxes go through
// the seam to ScriptedDialogs, which records their texts instead of showing them. dlg is declared
// last, so it is destroyed first, while the seam still routes its boxes.
class MessageMapTest : public ::testing::Test {
  protected:
    void SetUp() override { dlg.Create(); }
    void TearDown() override { dlg.DestroyWindow(); }
    QWidget* Ctl(int id) { return dlg.GetDlgItem(id)->Widget(); }

    ScriptedDialogs dialogs;
    ScopedSeam<MessageBoxService> boxes{&dialogs};
    CTestDlg dlg;
};

TEST_F(MessageMapTest, ButtonClickReachesItsHandlerAndUnmappedControlsNothing) {
    QTest::mouseClick(Ctl(IDC_T_BUTTON), Qt::LeftButton);
    QTest::mouseClick(Ctl(IDC_T_CHECK), Qt::LeftButton);  // no entry: only the box changes
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"press"});
    // A mapped click on one control must not swallow the plain toggle of another: the check box
    // still reads checked, as 1.
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_T_CHECK), 1u);
}

// Inserting at row 0 twice puts "second" on row 0 and pushes "first" down to row 1. A click at row
// 1's centre reports 1. The point five pixels in and three above the viewport's bottom lies below
// both rows, so it reports -1.
TEST_F(MessageMapTest, ListClickNotifiesTheRowUnderThePointerOrMinusOneBesideTheRows) {
    dlg.m_list.InsertColumn(0, "A", LVCFMT_LEFT, 60);
    dlg.m_list.InsertItem(0, "first");
    dlg.m_list.InsertItem(0, "second");  // on top
    auto* table = static_cast<QTableView*>(Ctl(IDC_T_LIST));
    const QRect row1 = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row1.center());
    EXPECT_EQ(dlg.lastItem, 1);
    EXPECT_EQ(dlg.m_list.GetItemText(1, 0), "first");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(5, table->viewport()->height() - 3));
    EXPECT_EQ(dlg.lastItem, -1);
}

// Enter in a single-line field runs OK, and OK takes the fields, so "42" reaches m_unsigned.
TEST_F(MessageMapTest, EnterRunsOkWhichTakesTheFieldsAndEnds) {
    dlg.SetDlgItemText(IDC_T_UNSIGNED, "42");
    QTest::keyClick(Ctl(IDC_T_TEXT), Qt::Key_Return);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.m_unsigned, 42u);
}

// OK's field transfer rejects "x" with a box, and the dialog stays open.
TEST_F(MessageMapTest, EnterWithABadNumberStaysOpen) {
    dlg.SetDlgItemText(IDC_T_SIGNED, "x");
    QTest::keyClick(Ctl(IDC_T_TEXT), Qt::Key_Return);
    EXPECT_FALSE(dlg.HasEnded());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"请输入一个整数。"});
}

TEST_F(MessageMapTest, EnterOnAFocusedButtonPressesThatButton) {
    QTest::keyClick(Ctl(IDC_T_BUTTON), Qt::Key_Return);
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"press"});
    EXPECT_FALSE(dlg.HasEnded());
}

// Without a want-return style, Enter does not stay in the multi-line edit as a newline; it ends
// the dialog.
TEST_F(MessageMapTest, EnterInAMultiLineEditWithoutWantReturnIsOk) {
    QTest::keyClick(Ctl(IDC_T_MULTI), Qt::Key_Return);
    EXPECT_TRUE(dlg.HasEnded());
}

// Cancel skips the field transfer, so "letters" is never parsed, no box appears and m_unsigned
// keeps its starting 7.
TEST_F(MessageMapTest, EscIsCancelWithoutTakingFields) {
    dlg.SetDlgItemText(IDC_T_UNSIGNED, "letters");
    QTest::keyClick(Ctl(IDC_T_UNSIGNED), Qt::Key_Escape);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(dlg.m_unsigned, 7u);
}

// The separator and item appended here become entries 4 and 5 after the four built-in entries.
// Triggering entry 5 sends id 0x10, which the handler records as sys16.
TEST_F(MessageMapTest, AltSpaceOpensTheSystemMenuWhoseCloseIsCancel) {
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_SEPARATOR);
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x10, "About(&A)...");
    QTest::keyClick(Ctl(IDC_T_TEXT), Qt::Key_Space, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(texts,
              (QStringList{"&Move", "Mi&nimize", "-", "&Close\tAlt+F4", "-", "About(&A)..."}));

    menu->actions()[5]->trigger();
    menu->close();
    // The command runs once the menu has closed.
    EXPECT_TRUE(tallytest::QtWaitUntil([&] { return !dlg.calls.empty(); }));
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"sys16"});
    EXPECT_FALSE(dlg.HasEnded());

    dlg.SendSysCommand(SC_CLOSE);
    EXPECT_TRUE(dlg.HasEnded());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

// Closing the widget from outside arrives as SC_CLOSE, the same command the menu's Close sends.
TEST_F(MessageMapTest, TheWindowManagersCloseIsTheSystemMenusClose) {
    dlg.Widget()->close();
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"sys" + std::to_string(SC_CLOSE)});
    EXPECT_TRUE(dlg.HasEnded());
}

// Runs without the fixture, so the test makes both DestroyWindow calls itself. The second call
// returns false and sends nothing, and the controls are gone afterwards.
TEST(MessageMapDestroy, DestroyWindowSendsTheDestroyMessageOnce) {
    CTestDlg dlg;
    dlg.Create();
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_FALSE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.calls, std::vector<std::string>{"destroy"});
    EXPECT_EQ(dlg.GetDlgItem(IDC_T_TEXT), nullptr);
}

}  // namespace
