// The window's Yes/No questions in the real message box: Esc and the box's
// close button answer nothing, the box stays until Yes or No is clicked.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"

namespace {

struct Question {
    int button;
    const char* text;
};

const Question kQuestions[] = {
    {IDC_GET_RECORD, "Extend the Record Count ?"},
    {IDC_TEST_ADD, "是否记录累加？"},
    {IDC_DEL_LOG_FILE, "Confirm to Delete all Log file?"},
};

QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

TEST_F(MainWindowTest, EscAndTheCloseButtonLeaveAYesNoQuestionOpen) {
    for (const Question& q : kQuestions) {
        SCOPED_TRACE(q.text);
        ScopedSeam<MessageBoxService> realBoxes{nullptr};
        std::filesystem::create_directory(location.Folder() + "Record");
        location.Write("Record/2014-07-01.log", "old day\r\n");
        CMytallydeskDlg dlg;
        dlg.Create();
        dlg.Session().book().SetCounters(5, 500);

        bool openAfterEsc = false;
        bool openAfterClose = false;
        QString shownText;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = OpenBox();
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            // A box that stays open: time for it to close is the point.
            QTest::keyClick(box, Qt::Key_Escape);
            QTest::qWait(20);
            openAfterEsc = OpenBox() == box;
            box->close();
            QTest::qWait(20);
            openAfterClose = OpenBox() == box;
            // Answered at last: Yes keeps the numbering, No deletes nothing.
            box->button(q.button == IDC_DEL_LOG_FILE ? QMessageBox::No : QMessageBox::Yes)->click();
        });
        dlg.SendCommand(q.button);

        EXPECT_EQ(shownText.toStdString(), q.text);
        EXPECT_TRUE(openAfterEsc);
        EXPECT_TRUE(openAfterClose);
        EXPECT_EQ(OpenBox(), nullptr);
        // Not reset to 0 as a No would do.
        EXPECT_GE(dlg.Session().book().number(), 5);
        EXPECT_TRUE(location.Read("Record/2014-07-01.log").has_value());
        dlg.DestroyWindow();
    }
}

TEST_F(MainWindowTest, EscStillClosesABoxWithALoneOk) {
    ScopedSeam<MessageBoxService> realBoxes{nullptr};
    CMytallydeskDlg dlg;
    dlg.Create();
    int answer = 0;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = OpenBox();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    answer = dlg.MessageBox("Note text", "Note", MB_OK);
    EXPECT_EQ(answer, IDOK);
    dlg.DestroyWindow();
}

}  // namespace
