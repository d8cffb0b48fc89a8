// The report-view list control: CListCtrl over a table view, and the
// widget a dialog template's list view becomes. The list holds rows of its
// own (InsertItem, SetItemText) or shows a table model the program supplies
// (SetModel); its columns' headings, widths and alignment are its own
// either way.
#pragma once

#include <functional>
#include <string>

#include "framework/afx_types.h"
#include "framework/wnd.h"

class QAbstractItemModel;
class QWidget;

class CListCtrl : public CWnd {
  public:
    DWORD SetExtendedStyle(DWORD styles);  // previous styles
    DWORD GetExtendedStyle() const;
    int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
    int GetColumnCount() const;
    std::string GetColumnHeading(int col) const;
    int GetColumnWidth(int col) const;
    BOOL SetColumnWidth(int col, int width);
    // The width of text in the list's font, in pixels.
    int GetStringWidth(const std::string& text) const;
    // How many pixels the list lacks to show every column side by side with
    // room for a vertical scroll bar (rows to come will need it); 0 when
    // they fit.
    int GetMissingWidth() const;
    // Shows `model`'s rows from now on (its columns in the order of the
    // list's columns), or the list's own rows again when null. The model
    // stays the caller's; while it is shown, the calls that change rows
    // (InsertItem, SetItemText, DeleteItem, DeleteAllItems) do nothing and
    // fail, and the rest read and select the model's rows.
    void SetModel(QAbstractItemModel* model);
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
