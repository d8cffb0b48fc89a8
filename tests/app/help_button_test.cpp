// The Help button of the main window and the Help window it opens: present
// and usable at start, a clear message naming where the guide was looked
// for when there is none, and the guide as the build lays it out shown with
// its pictures and its links to its own sections, ended by Esc or Close.
// The HTML copy for a browser is checked beside it.
#include <QAbstractTextDocumentLayout>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFragment>

#include "app/operator_guide.h"
#include "app/window/guide_document.h"
#include "app/window/guide_viewer.h"
#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using HelpButtonTest = MainWindowTest;

const QString kBuiltGuide = TALLY_BUILT_GUIDE_DIR "/guide.md";

TEST_F(HelpButtonTest, WithoutAGuideItSaysWhereItLooked) {
    // A guide installed on this machine would be found and shown instead.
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

// The pictures' names in the document shown, in order.
QStringList Pictures(const QTextDocument& document) {
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

TEST_F(HelpButtonTest, TheGuideIsShownWithItsPicturesAndFollowsItsOwnLinks) {
    GuideViewer viewer(kBuiltGuide);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QTextBrowser& browser = viewer.browser();
    EXPECT_TRUE(browser.toPlainText().startsWith("tallydesk: the operator's guide"));

    // Every picture the guide names is there to draw, at its own size.
    const QStringList pictures = Pictures(*browser.document());
    ASSERT_GE(pictures.size(), 10);
    for (const QString& name : pictures) {
        // The browser hands a file's bytes to the document, which decodes them.
        const QImage image = QImage::fromData(
            browser.loadResource(QTextDocument::ImageResource, QUrl(name)).toByteArray());
        EXPECT_FALSE(image.isNull()) << name.toStdString();
    }

    // A link to a later section of the guide scrolls there, the guide kept.
    const QUrl source = browser.source();
    const int before = browser.verticalScrollBar()->value();
    emit browser.anchorClicked(QUrl("#10-the-usual-messages-and-what-to-do"));
    EXPECT_GT(browser.verticalScrollBar()->value(), before);
    EXPECT_EQ(browser.source(), source);
    // A web address is not opened, here or elsewhere.
    emit browser.anchorClicked(QUrl("https://example.org/"));
    EXPECT_EQ(browser.source(), source);
}

TEST_F(HelpButtonTest, EscAndCloseEndTheHelpWindow) {
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Esc" : "Close");
        GuideViewer viewer(kBuiltGuide);
        viewer.show();
        viewer.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
        if (byEscape) {
            QTest::keyClick(&viewer.browser(), Qt::Key_Escape);
        } else {
            QPushButton* close = nullptr;
            for (QPushButton* b : viewer.findChildren<QPushButton*>())
                if (b->text() == "Close") close = b;
            ASSERT_NE(close, nullptr);
            close->click();
        }
        EXPECT_FALSE(viewer.isVisible());
    }
}

// The HTML copy the build renders beside the guide: its pictures and its
// section links point where the files and anchors are.
TEST_F(HelpButtonTest, TheHtmlCopyLiesBesideTheGuideWithItsPicturesAndAnchors) {
    const std::string html = tallytest::ReadBytes(TALLY_BUILT_GUIDE_DIR "/guide.html");
    for (const char* part :
         {"<title>tallydesk: the operator's guide</title>", "<img src=\"guide/capture.png\"",
          "href=\"#10-the-usual-messages-and-what-to-do\"",
          "name=\"10-the-usual-messages-and-what-to-do\""})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(HeadingAnchor("4. SPECIAL_COUNT: why the list's total can differ"),
              "4-special_count-why-the-lists-total-can-differ");
}

}  // namespace
