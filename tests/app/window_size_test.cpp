// The window's size on the screen at hand: its smallest size is the
// template's (or the screen's, when that is smaller), the record list and
// the message pane take the room it gains, every column shows at the
// default size, and every control can be reached, scrolled to where the
// screen is too small (ctest runs these on a 1366 x 768 screen, and at 200 %
// on a 1600 x 1200 one).
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/window/resource.h"
#include "tests/app/main_window_fixture.h"

namespace {

class WindowSizeTest : public MainWindowTest {
  protected:
    ~WindowSizeTest() override {
        if (dlg.Widget()) dlg.DestroyWindow();
    }
    void Open() {
        dlg.Create();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.Widget()));
    }
    QWidget* W(int id) { return dlg.GetDlgItem(id)->Widget(); }
    QRect Available() { return dlg.Widget()->screen()->availableGeometry(); }
    QSize TemplateSize() {
        const DialogTemplate& t = dlg.Template();
        return dlg.MapDialogRect(0, 0, t.cx, t.cy).size();
    }
    bool ScreenHoldsTemplate() {
        return Available().width() >= TemplateSize().width() &&
               Available().height() >= TemplateSize().height() + 40;
    }
    CMytallydeskDlg dlg;
};

TEST_F(WindowSizeTest, DefaultSizeShowsEveryColumnOfTheList) {
    Open();
    if (!ScreenHoldsTemplate())
        GTEST_SKIP() << "screen " << Available().width() << "x" << Available().height()
                     << " smaller than the window";
    EXPECT_EQ(dlg.Widget()->minimumSize(), TemplateSize());
    auto* table = static_cast<QTableView*>(W(IDC_RECORD_LIST));
    // With rows enough for a vertical scroll bar.
    for (int i = 0; i < 60; ++i) dlg.SendCommand(IDC_TEST_ADD);
    QTest::qWait(50);
    ASSERT_TRUE(table->verticalScrollBar()->isVisible());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const QFontMetrics fm(table->font());
    for (int col = 0; col < table->model()->columnCount(); ++col) {
        SCOPED_TRACE(col);
        const int right = table->columnViewportPosition(col) + table->columnWidth(col);
        EXPECT_LE(right, table->viewport()->width());
        const QString heading = table->model()->headerData(col, Qt::Horizontal).toString();
        const QString cell = table->model()->index(0, col).data().toString();
        EXPECT_LT(fm.horizontalAdvance(heading), table->columnWidth(col));
        EXPECT_LT(fm.horizontalAdvance(cell), table->columnWidth(col));
    }
    EXPECT_TRUE(Available().contains(dlg.Widget()->geometry()));
}

TEST_F(WindowSizeTest, TheListAndThePaneTakeTheRoomTheWindowGains) {
    Open();
    if (!ScreenHoldsTemplate()) GTEST_SKIP() << "screen smaller than the window";
    struct Place {
        int id;
        QRect before;
    };
    std::vector<Place> places;
    for (int id : {IDC_RECORD_LIST, IDC_MESSAGE, IDCANCEL, IDC_PRINT_SINGLE, IDC_CONNECT_MACHINE,
                   IDC_OPERATOR, IDC_SAVE})
        places.push_back({id, W(id)->geometry()});
    // Never below the smallest size.
    dlg.Widget()->resize(100, 100);
    QTest::qWait(20);
    EXPECT_EQ(dlg.Widget()->size(), dlg.Widget()->minimumSize());
    dlg.Widget()->resize(dlg.Widget()->minimumSize());
    QTest::qWait(20);
    for (auto& p : places) p.before = W(p.id)->geometry();

    const QSize grown = dlg.Widget()->size() + QSize(120, 60);
    dlg.Widget()->resize(grown);
    QTest::qWait(20);
    const auto after = [&](int id) { return W(id)->geometry(); };
    const auto before = [&](int id) {
        for (const auto& p : places)
            if (p.id == id) return p.before;
        return QRect();
    };
    EXPECT_EQ(after(IDC_RECORD_LIST).size(), before(IDC_RECORD_LIST).size() + QSize(120, 60));
    EXPECT_EQ(after(IDC_RECORD_LIST).topLeft(), before(IDC_RECORD_LIST).topLeft());
    EXPECT_EQ(after(IDC_MESSAGE).size(), before(IDC_MESSAGE).size() + QSize(0, 60));
    // Below the list and the pane: moved down with their lower edges.
    EXPECT_EQ(after(IDCANCEL).topLeft(), before(IDCANCEL).topLeft() + QPoint(0, 60));
    EXPECT_EQ(after(IDC_PRINT_SINGLE).topLeft(),
              before(IDC_PRINT_SINGLE).topLeft() + QPoint(0, 60));
    // Above them: in place.
    for (int id : {IDC_CONNECT_MACHINE, IDC_OPERATOR, IDC_SAVE}) EXPECT_EQ(after(id), before(id));

    // Maximised from the system menu, and back.
    std::vector<UINT> entries;
    for (const CMenu::Item& item : dlg.GetSystemMenu(FALSE)->Items()) entries.push_back(item.id);
    for (UINT id : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE})
        EXPECT_NE(std::find(entries.begin(), entries.end(), id), entries.end()) << id;
    dlg.SendSysCommand(SC_MAXIMIZE);
    QTest::qWait(50);
    EXPECT_TRUE(dlg.Widget()->isMaximized());
    EXPECT_GT(after(IDC_RECORD_LIST).width(), before(IDC_RECORD_LIST).width());
    dlg.SendSysCommand(SC_RESTORE);
    QTest::qWait(50);
    EXPECT_FALSE(dlg.Widget()->isMaximized());
}

// The message pane at the window's smallest size: its lines wrap at its
// width, so a long note is read whole without scrolling sideways, and the
// newest line is in view after each note and after the window was larger
// and made small again.
TEST_F(WindowSizeTest, ThePaneWrapsAndKeepsTheNewestLineInViewAtTheSmallestSize) {
    Open();
    dlg.Widget()->resize(dlg.Widget()->minimumSize());
    QTest::qWait(20);
    auto* pane = qobject_cast<QPlainTextEdit*>(W(IDC_MESSAGE));
    ASSERT_NE(pane, nullptr);
    // The end of the newest line (the text ends with a line break) lies in
    // the pane's view.
    const auto newestInView = [&] {
        QTextCursor end(pane->document()->lastBlock().previous());
        end.movePosition(QTextCursor::EndOfBlock);
        return pane->viewport()->rect().contains(pane->cursorRect(end));
    };
    const std::string lost =
        "Machine lost, waiting for it to answer again; check its USB cable and its power";
    for (int i = 1; i <= 12; ++i) {
        dlg.Session().AddPaneNote(i == 12 ? lost : "note " + std::to_string(i));
        EXPECT_TRUE(newestInView()) << i;
    }
    EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
    EXPECT_NE(pane->toPlainText().toStdString().find(lost), std::string::npos);

    dlg.Widget()->resize(dlg.Widget()->minimumSize() + QSize(0, 200));
    QTest::qWait(20);
    EXPECT_TRUE(newestInView());
    dlg.Widget()->resize(dlg.Widget()->minimumSize());
    QTest::qWait(20);
    EXPECT_TRUE(newestInView());
    // Several lines even at the smallest size.
    EXPECT_GE(pane->viewport()->height(), 3 * pane->fontMetrics().lineSpacing());
}

// Whatever the screen and the scaling, every control can be brought into
// view, and the window itself fits the screen.
TEST_F(WindowSizeTest, EveryControlCanBeReached) {
    Open();
    const QRect screen = Available();
    EXPECT_LE(dlg.Widget()->width(), screen.width());
    EXPECT_LE(dlg.Widget()->height(), screen.height());
    EXPECT_LE(dlg.Widget()->minimumWidth(), screen.width());
    EXPECT_LE(dlg.Widget()->minimumHeight(), screen.height());
    auto* scroll = dlg.Widget()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const DialogControl& c : dlg.Template().controls) {
        CWnd* item = dlg.GetDlgItem(c.id);
        if (!item || !item->IsWindowVisible()) continue;
        QWidget* w = item->Widget();
        const QPoint middle = w->mapTo(scroll->widget(), w->rect().center());
        scroll->ensureVisible(middle.x(), middle.y(), w->width() / 2 + 1, w->height() / 2 + 1);
        const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        // Wholly in view, or as much of it as the view can hold.
        const QRect view = scroll->viewport()->rect();
        EXPECT_EQ(view.intersected(shown).size(), shown.size().boundedTo(view.size())) << c.id;
    }
    // Tab brings each control it reaches into view.
    W(IDC_RECORD_COUNT)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(dlg.Widget()->focusWidget(), Qt::Key_Tab);
        QWidget* w = dlg.Widget()->focusWidget();
        const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(shown)) << w->objectName().toStdString();
    }
}

}  // namespace
