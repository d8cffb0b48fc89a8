// The Help button of the main window: present and usable at start, and a
// clear message naming where the guide was looked for when there is none.
#include <QPushButton>
#include <QTest>

#include "app/operator_guide.h"
#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using HelpButtonTest = MainWindowTest;

TEST_F(HelpButtonTest, WithoutAGuideItSaysWhereItLooked) {
    // A guide installed on this machine would be found and opened in the
    // desktop's viewer instead.
    if (tallytest::PathExists("/usr/share/doc/tallydesk/guide.md"))
        GTEST_SKIP() << "the package's guide is installed here";
    CMytallydeskDlg dlg;
    dlg.Create();
    CWnd* help = dlg.GetDlgItem(IDC_HELP);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->GetWindowText(), "Help");
    EXPECT_TRUE(help->IsWindowVisible());
    EXPECT_TRUE(help->IsWindowEnabled());  // also while no machine is connected

    QTest::mouseClick(help->Widget(), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& text = dialogs.shown[0].text;
    EXPECT_NE(text.find("guide was not found"), std::string::npos) << text;
    for (const std::string& place : OperatorGuideCandidates(location.Folder()))
        EXPECT_NE(text.find(place), std::string::npos) << place << " not named in: " << text;
    dlg.DestroyWindow();
}

}  // namespace
