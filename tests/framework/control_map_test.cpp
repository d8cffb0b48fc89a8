// The control map a script reads to find the real window's controls by name:
// what it lists, where, and that it follows the window as it changes.
#include "framework/control_map.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using tallytest::ReadBytes;
using tallytest::TempFolder;

// One line of the map has ten tab-separated fields. Fields 3 to 6 form the rectangle as x, y,
// width and height.
struct Entry {
    std::string window, kind, name;
    QRect rect;
    std::string state, value, object;
};

// Splits each line on tabs. resize(10) pads a short line with empty fields so it still yields an
// entry, and atoi turns an empty number into 0.
std::vector<Entry> ReadMap(const std::string& path) {
    std::vector<Entry> entries;
    std::istringstream lines(ReadBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) f.push_back(field);
        f.resize(10);
        entries.push_back({f[0], f[1], f[2],
                           QRect(std::atoi(f[3].c_str()), std::atoi(f[4].c_str()),
                                 std::atoi(f[5].c_str()), std::atoi(f[6].c_str())),
                           f[7], f[8], f[9]});
    }
    return entries;
}

// Returns the first entry with the given name; a non-empty kind must match as well. The pointer
// points into map, so it is valid only while that vector lives.
const Entry* Find(const std::vector<Entry>& map, const std::string& name,
                  const std::string& kind = "") {
    for (const Entry& e : map)
        if (e.name == name && (kind.empty() || e.kind == kind)) return &e;
    return nullptr;
}

// A window as the program's are: a button, a labelled edit, a pane, a list.
struct Window {
    QWidget top;
    // Each child is given top as its parent, so top deletes it. The children are built in
    // declaration order before the constructor body runs.
    QPushButton* start = new QPushButton("START_CAPTURE", &top);
    QPushButton* hidden = new QPushButton("TEST-ADD", &top);
    QLabel* label = new QLabel("Operator", &top);
    QLineEdit* edit = new QLineEdit(&top);
    QPlainTextEdit* pane = new QPlainTextEdit(&top);
    QTableView* list = new QTableView(&top);
    QStandardItemModel model{2, 2};
    Window() {
        top.setGeometry(40, 30, 400, 300);
        start->setGeometry(10, 10, 120, 24);
        hidden->hide();
        label->setGeometry(10, 40, 60, 20);
        edit->setGeometry(80, 40, 100, 20);
        edit->setAccessibleName("Operator");
        // A tab inside the edit's text; the map must not let it split the field, and the test
        // expects "Ann B".
        edit->setText("Ann\tB");
        pane->setGeometry(10, 70, 200, 50);
        pane->setAccessibleName("Message");
        // A line break, which the map is expected to write as a backslash followed by n.
        pane->setPlainText("one\ntwo");
        list->setGeometry(10, 130, 300, 150);
        list->setAccessibleName("Record list");
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                model.setItem(row, column,
                              new QStandardItem(QString("r%1c%2").arg(row).arg(column)));
        list->setModel(&model);
        // The button is listed as disabled here; the second test enables it and waits for the
        // change to show.
        start->setEnabled(false);
        top.show();
    }
};

class ControlMapTest : public ::testing::Test {
  protected:
    // The map is written only when this variable names a file. Each test points it at its own
    // temporary file, and TearDown removes it so later tests start unasked.
    void SetUp() override { setenv("TALLYDESK_CONTROL_MAP", path.c_str(), 1); }
    void TearDown() override { unsetenv("TALLYDESK_CONTROL_MAP"); }

    // The map once it satisfies done (the upkeep writes every 100 ms).
    template <typename Condition>
    std::vector<Entry> MapWhen(Condition done) {
        std::vector<Entry> map;
        // Rereads the file while qWaitFor keeps processing events, for up to 5000 ms, until done
        // holds. On a timeout the last map read is still returned, and the failure is recorded.
        const bool shown = QTest::qWaitFor(
            [&] {
                map = ReadMap(path);
                return done(map);
            },
            5000);
        EXPECT_TRUE(shown) << "the map never showed it:\n" << ReadBytes(path);
        return map;
    }

    TempFolder dir;
    std::string path = dir / "controls";
};

TEST_F(ControlMapTest, ListsVisibleControlsByNameWithTheirScreenRectangles) {
    Window w;
    // The returned object is owned here, so it is deleted when the test ends.
    std::unique_ptr<QObject> upkeep(StartControlMapIfAsked());
    ASSERT_NE(upkeep, nullptr);
    const auto map = MapWhen([](const auto& m) { return Find(m, "START_CAPTURE") != nullptr; });

    const Entry* start = Find(map, "START_CAPTURE");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, "QPushButton");
    // The rectangle is in screen coordinates: the button's top-left corner mapped to global, with
    // the widget's size.
    EXPECT_EQ(start->rect, QRect(w.start->mapToGlobal(QPoint(0, 0)), w.start->size()));
    EXPECT_EQ(start->state, "disabled");
    EXPECT_EQ(Find(map, "TEST-ADD"), nullptr);  // hidden controls are left out

    // An edit and its label share the name; the edit carries its text, with
    // tabs and line breaks kept out of the map's own separators.
    ASSERT_NE(Find(map, "Operator", "QLabel"), nullptr);
    const Entry* edit = Find(map, "Operator", "QLineEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->value, "Ann B");
    const Entry* pane = Find(map, "Message", "QPlainTextEdit");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->value, "one\\ntwo");

    // The list's visible rows follow it, each with its cells.
    const Entry* row = Find(map, "r1c0 | r1c1", "row");
    // A row's name joins its cells with " | ", and its object field is "row" followed by the row
    // index.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->object, "row1");
    // The row lies inside the list's rectangle and is listed under the same window as the button.
    EXPECT_TRUE(Find(map, "Record list")->rect.contains(row->rect.center()));
    EXPECT_EQ(row->window, start->window);
}

TEST_F(ControlMapTest, FollowsChangesAndListsADialogAsAWindowOfItsOwn) {
    Window w;
    std::unique_ptr<QObject> upkeep(StartControlMapIfAsked());
    MapWhen([](const auto& m) { return Find(m, "START_CAPTURE") != nullptr; });

    // These changes come after the first listing, so MapWhen has to wait for a later write that
    // shows them.
    w.start->setText("STOP_CAPTURE");
    w.start->setEnabled(true);
    QDialog box(&w.top);
    box.setWindowTitle("Note");
    auto* ok = new QPushButton("OK", &box);
    ok->setGeometry(5, 5, 60, 24);
    box.show();
    const auto map = MapWhen([](const auto& m) {
        return Find(m, "STOP_CAPTURE") != nullptr && Find(m, "OK") != nullptr;
    });
    // The old name is gone, which shows the map is rewritten on each write rather than appended
    // to.
    EXPECT_EQ(Find(map, "START_CAPTURE"), nullptr);
    EXPECT_EQ(Find(map, "STOP_CAPTURE")->state.rfind("enabled", 0), 0u);
    const Entry* boxWindow = Find(map, "Note", "window");
    ASSERT_NE(boxWindow, nullptr);
    // The box's button is listed once, under the box's window.
    int oks = 0;
    // Counting catches the box's button also turning up under the main window, whose child the box
    // is.
    for (const Entry& e : map) oks += e.name == "OK";
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(Find(map, "OK")->window, boxWindow->window);
}

TEST_F(ControlMapTest, NothingIsWrittenUnlessAsked) {
    // Unset again here, after SetUp set it, so StartControlMapIfAsked sees no request.
    unsetenv("TALLYDESK_CONTROL_MAP");
    Window w;
    EXPECT_EQ(StartControlMapIfAsked(), nullptr);
    // 250 ms spans more than two of the 100 ms write intervals, enough time for a write to have
    // appeared.
    QTest::qWait(250);
    EXPECT_FALSE(tallytest::PathExists(path));
}

}  // namespace
