// The report-view list control: CListCtrl over a table widget, and the
// widget a dialog template's list view becomes.
#pragma once

#include <functional>
#include <string>

#include "framework/afx_types.h"
#include "framework/wnd.h"

class QWidget;

class CListCtrl : public CWnd {
  public:
    DWORD SetExtendedStyle(DWORD styles);  // previous styles
    DWORD GetExtendedStyle() const;
    int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnCount() const;
    std::string GetColumnHeading(int col) const;
    int GetColumnWidth(int col) const;
    int InsertItem(int row, const std::string& text);  // index of the new row
    BOOL SetItemText(int row, int col, const std::string& text);
    std::string GetItemText(int row, int col) const;  // blank for a missing cell
    int GetItemCount() const;
    BOOL DeleteAllItems();
    BOOL DeleteItem(int row);
    BOOL SetItemState(int row, UINT state, UINT mask);
    UINT GetItemState(int row, UINT mask) const;
    int GetNextItem(int start, UINT flags) const;
};

// The widget of a template's list view: single selection with
// LVS_SINGLESEL, and onClick(row, col) on every left-button release (row -1
// beside the rows), for the dialog to route as the list's click.
QWidget* CreateListView(QWidget* parent, DWORD style,
                        std::function<void(int row, int col)> onClick);
