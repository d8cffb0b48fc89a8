// A dialog template: the window and its controls in dialog units, as the
// program's resource script would describe them.
#pragma once

#include <string>
#include <vector>

#include "framework/afx_types.h"

enum class ControlClass {
    Button,    // push button
    CheckBox,  // automatic check box
    GroupBox,
    Edit,
    Static,    // text label
    Picture,   // static showing a bitmap
    Icon,      // static showing an icon
    ListView,  // report view
    Progress,
};

// Style flags. Own bit values: each flag means one thing whatever the class.
enum : DWORD {
    WS_VISIBLE = 1u << 0,
    WS_DISABLED = 1u << 1,
    WS_TABSTOP = 1u << 2,
    WS_BORDER = 1u << 3,
    WS_VSCROLL = 1u << 4,
    WS_HSCROLL = 1u << 5,
    WS_GROUP = 1u << 6,
    BS_DEFPUSHBUTTON = 1u << 8,
    ES_MULTILINE = 1u << 9,
    // A multi-line edit without ES_AUTOHSCROLL (and without WS_HSCROLL)
    // wraps its lines at its width. A text set always shows its end; with
    // ES_AUTOVSCROLL the last line also stays in view when it is resized.
    ES_AUTOHSCROLL = 1u << 10,
    ES_AUTOVSCROLL = 1u << 11,
    ES_WANTRETURN = 1u << 12,
    ES_READONLY = 1u << 13,
    SS_LEFT = 1u << 14,
    SS_CENTER = 1u << 15,
    LVS_REPORT = 1u << 16,
    LVS_SINGLESEL = 1u << 17,
    LVS_SHOWSELALWAYS = 1u << 18,
    PBS_SMOOTH = 1u << 19,
    // A control of a resizable dialog that takes the room the window gains:
    // it grows with the window's width / height. Controls right of / below
    // it move along with its edge; all others keep their places. One such
    // control per row and column.
    CS_STRETCH_WIDTH = 1u << 20,
    CS_STRETCH_HEIGHT = 1u << 21,
    // Window styles of the dialog itself.
    WS_POPUP = 1u << 24,
    WS_CAPTION = 1u << 25,
    WS_SYSMENU = 1u << 26,
    DS_MODALFRAME = 1u << 27,
    WS_EX_APPWINDOW = 1u << 28,
    // A sizing border: the window can be resized (never below the template's
    // size, unless the screen is smaller, when the face scrolls) and, with
    // the boxes, minimised and maximised from its title bar.
    WS_THICKFRAME = 1u << 22,
    WS_MINIMIZEBOX = 1u << 23,
    WS_MAXIMIZEBOX = 1u << 7,
    // An entry form rather than a classic dialog: Enter in an edit takes that
    // field and moves on to the next control (or the next of the dialog's
    // Enter order, CDialog::SetEnterOrder), Enter on a list view notifies
    // NM_RETURN for its focused row, Esc and Enter elsewhere do nothing
    // (only the dialog's commands end it), each edit's field is taken when
    // the focus leaves it, and refreshing the controls leaves an edit the
    // user is typing in as it is.
    DS_ENTRYFORM = 1u << 29,
    // Tab follows the controls' places (rows top to bottom, each left to
    // right) instead of the template's order.
    DS_READINGORDER = 1u << 30,
};

struct DialogControl {
    int id;
    ControlClass cls;
    std::string text;
    int x, y, cx, cy;  // dialog units
    DWORD style;
    // What assistive technology announces for a control whose own text does
    // not name it (edits, the list, the picture); blank: the visible text.
    std::string accessibleName;
};

struct DialogTemplate {
    int id;
    int cx, cy;  // dialog units
    DWORD style;
    std::string title;
    std::string fontFace;
    int pointSize;
    std::vector<DialogControl> controls;
    // Where the window goes, in dialog units: from the owner's top-left
    // corner, or from the screen's when it has none.
    int x = 0;
    int y = 0;
};
