// Texts pasted into the one-line edits reach the settings file and the day
// log as one line each: line breaks and other control characters are taken
// out when the fields are taken from the controls, and "[" and "=" come
// back from the settings file as they were saved.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"

namespace {

struct PastedField {
    int id;
    const char* key;  // its line in the settings file
    const char* pasted;
    const char* kept;
};

// U+0085 (NEL), U+2028 and U+2029 end lines for some readers as well.
const PastedField kPasted[] = {
    {IDC_CUSTOMER_ID, "CustomerID", "C01\nStampNo=X", "C01StampNo=X"},
    {IDC_PRODUCT_BATCH, "BatchNo", "B0\r\n7\t[PrintInf]\x01\x7f", "B07[PrintInf]"},
    {IDC_OPERATOR, "StampNo",
     "Op\xc2\x85"
     "1\xe2\x80\xa8"
     "2\xe2\x80\xa9",
     "Op12"},
    {IDC_BOX_COUNT, "BoxTotalNo", "a[1]=b\r", "a[1]=b"},
    {IDC_OPERATOR, "StampNo", "张三\x1b[0m", "张三[0m"},
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(MainWindowTest, PastedLineBreaksNeverReachTheSettingsFileOrTheDayLog) {
    for (const PastedField& c : kPasted) {
        SCOPED_TRACE(c.key);
        std::filesystem::remove(location.Folder() + "tallydesk.ini");
        std::filesystem::remove(location.Folder() + "Record/2014-08-10.log");
        {
            CMytallydeskDlg dlg;
            RunModal(dlg, [&] {
                auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(c.id)->Widget());
                ASSERT_NE(edit, nullptr);
                QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
                edit->clear();
                edit->paste();
                // The edit itself keeps what was pasted; only the field is clean.
                ASSERT_EQ(edit->text().toStdString(), c.pasted);
                QTest::mouseClick(dlg.GetDlgItem(IDC_SAVE)->Widget(), Qt::LeftButton);
                dlg.SendCommand(IDCANCEL);
            });
        }
        const std::vector<std::string> saved = Lines(Settings());
        EXPECT_EQ(saved.size(), 15u) << Settings();
        EXPECT_NE(std::find(saved.begin(), saved.end(), std::string(c.key) + "=" + c.kept),
                  saved.end())
            << Settings();

        const std::string log = location.Read("Record/2014-08-10.log").value_or("");
        for (const std::string& line : Lines(log))
            for (char byte : line) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << line;
        const char* logged = c.id == IDC_OPERATOR        ? "\r\nOperator:"
                             : c.id == IDC_PRODUCT_BATCH ? "\r\nProductBatch:"
                                                         : nullptr;
        if (logged != nullptr) {
            EXPECT_NE(log.find(logged + std::string(c.kept) + "\r\n"), std::string::npos) << log;
        }

        // The next start reads the same text back.
        CMytallydeskDlg again;
        again.Create();
        EXPECT_EQ(again.GetDlgItemText(c.id), c.kept);
        again.DestroyWindow();
    }
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>(std::size(kPasted), "Save parameter success !"));
}

TEST_F(MainWindowTest, TheMessagePaneKeepsItsLineBreaks) {
    CMytallydeskDlg dlg;
    dlg.Create();
    dlg.SetDlgItemText(IDC_MESSAGE, "one\r\ntwo\r\n");
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.Session().pane(), "one\r\ntwo\r\n");
    dlg.DestroyWindow();
}

}  // namespace
