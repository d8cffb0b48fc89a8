// Where controls go that a template does not place by itself: the reading
// order Tab follows and which controls follow a resizable window's growth,
// both derived from the places alone, so a control appended to a template
// needs no code of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dialog_layout_p.h"

namespace {

using C = ControlClass;
constexpr DWORD kStop = WS_VISIBLE | WS_TABSTOP;

DialogControl Edit(int id, int x, int y, int cx = 40, int cy = 14) {
    return {id, C::Edit, "", x, y, cx, cy, kStop, ""};
}

std::vector<int> Ids(const std::vector<DialogControl>& controls) {
    std::vector<int> ids;
    for (std::size_t i : ReadingOrder(controls)) ids.push_back(controls[i].id);
    return ids;
}

TEST(ReadingOrder, RowsTopToBottomEachLeftToRight) {
    struct Case {
        const char* name;
        std::vector<DialogControl> controls;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"edits drawn a unit or five apart by hand stay in their row",
         {Edit(4, 300, 29, 40, 17), Edit(3, 200, 30, 40, 17), Edit(1, 10, 34), Edit(2, 100, 52)},
         {1, 3, 4, 2}},
        {"a tall list does not swallow the buttons beside it",
         {Edit(1, 10, 10),
          {2, C::ListView, "", 100, 8, 200, 200, kStop, ""},
          {3, C::Button, "A", 10, 30, 40, 14, kStop, ""},
          {4, C::Button, "B", 10, 60, 40, 14, kStop, ""}},
         {1, 2, 3, 4}},
        {"labels, frames and controls without a tab stop take no place",
         {{0, C::GroupBox, "", 0, 0, 300, 100, WS_VISIBLE, ""},
          {0, C::Static, "label", 10, 30, 40, 14, WS_VISIBLE, ""},
          Edit(2, 200, 20),
          Edit(1, 60, 24),
          {3, C::Button, "off", 0, 20, 40, 14, WS_VISIBLE, ""}},
         {1, 2}},
        {"a control appended at the end falls into its row",
         {Edit(1, 10, 10), Edit(3, 10, 300), Edit(4, 100, 300), Edit(2, 200, 10), Edit(5, 50, 301)},
         {1, 2, 3, 5, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ids(c.controls), c.order) << c.name;
}

TEST(AnchorsOf, ControlsBelowOrRightOfAGrowingOneMoveWithItsEdge) {
    const std::vector<DialogControl> controls = {
        {1, C::ListView, "", 100, 50, 200, 100, kStop | CS_STRETCH_WIDTH | CS_STRETCH_HEIGHT, ""},
        Edit(2, 150, 160),  // below the list
        Edit(3, 310, 80),   // right of it
        Edit(4, 10, 160),   // below, but beside it: stays
        Edit(5, 150, 10),   // above: stays
        Edit(6, 310, 200),  // below and right, overlapping neither: stays
        {7, C::Edit, "", 10, 200, 80, 40, kStop | CS_STRETCH_HEIGHT, ""},  // a pane
        Edit(8, 10, 250),                                                  // below the pane
    };
    struct Expected {
        bool moveX, moveY, growX, growY;
    };
    const Expected expected[] = {
        {false, false, true, true},   {false, true, false, false},  {true, false, false, false},
        {false, false, false, false}, {false, false, false, false}, {false, false, false, false},
        {false, false, false, true},  {false, true, false, false},
    };
    const std::vector<ControlAnchor> anchors = AnchorsOf(controls);
    ASSERT_EQ(anchors.size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i].id);
        EXPECT_EQ(anchors[i].moveX, expected[i].moveX);
        EXPECT_EQ(anchors[i].moveY, expected[i].moveY);
        EXPECT_EQ(anchors[i].growX, expected[i].growX);
        EXPECT_EQ(anchors[i].growY, expected[i].growY);
    }
}

}  // namespace
