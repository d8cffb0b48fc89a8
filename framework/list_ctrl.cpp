#include "framework/list_ctrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <utility>

#include "framework/dialog_template.h"

namespace {

// The report-view list: a table without row headers whose cells cannot be
// edited; a mouse click reports the row under the pointer (-1 beside the
// rows), as the list's click notification does.
class ListViewWidget : public QTableWidget {
  public:
    explicit ListViewWidget(QWidget* parent) : QTableWidget(parent) {
        verticalHeader()->hide();
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectItems);
        setShowGrid(false);
        setWordWrap(false);
        // Selecting or focusing a row does not scroll the list to it.
        setAutoScroll(false);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    }
    std::function<void(int row, int col)> onClick;
    unsigned extendedStyle = 0;

    // Selects and focuses rows for the program without the view reacting to
    // each change: the selection model's signals are held while it changes,
    // and the view hears of the outcome once, when the event loop runs
    // again. A fetch that adds and selects thousands of rows one by one
    // otherwise pays for a repaint region and an accessibility event per
    // row, although only the last state is ever shown.
    template <typename Change>
    void ChangeSelectionQuietly(Change change) {
        QItemSelectionModel* sel = selectionModel();
        if (!notifyPending_) {
            notifyPending_ = true;
            shownCurrent_ = sel->currentIndex();
            QMetaObject::invokeMethod(
                this, [this] { NotifySelection(); }, Qt::QueuedConnection);
        }
        const QSignalBlocker hold(sel);
        change(sel);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTableWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onClick) {
            const QModelIndex index = indexAt(event->position().toPoint());
            onClick(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : 0);
        }
    }

  private:
    // The held changes reach the view as one: the selection as it is now,
    // the focus moved from where the view last saw it, and the whole
    // viewport redrawn (the rows the old selection covered have moved).
    void NotifySelection() {
        notifyPending_ = false;
        QItemSelectionModel* sel = selectionModel();
        const QModelIndex current = sel->currentIndex();
        selectionChanged(sel->selection(), QItemSelection());
        if (current != shownCurrent_) currentChanged(current, shownCurrent_);
        viewport()->update();
    }

    bool notifyPending_ = false;
    QPersistentModelIndex shownCurrent_;
};

ListViewWidget* AsList(QWidget* w) { return dynamic_cast<ListViewWidget*>(w); }

}  // namespace

QWidget* CreateListView(QWidget* parent, DWORD style,
                        std::function<void(int row, int col)> onClick) {
    auto* l = new ListViewWidget(parent);
    l->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    l->onClick = std::move(onClick);
    return l;
}

DWORD CListCtrl::SetExtendedStyle(DWORD styles) {
    auto* l = AsList(widget_);
    if (!l) return 0;
    const DWORD previous = l->extendedStyle;
    l->extendedStyle = styles;
    l->setShowGrid((styles & LVS_EX_GRIDLINES) != 0);
    l->setSelectionBehavior((styles & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                            : QAbstractItemView::SelectItems);
    return previous;
}

DWORD CListCtrl::GetExtendedStyle() const {
    auto* l = AsList(widget_);
    return l ? l->extendedStyle : 0;
}

int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width) {
    auto* l = AsList(widget_);
    if (!l) return -1;
    col = std::clamp(col, 0, l->columnCount());
    l->insertColumn(col);
    auto* header = new QTableWidgetItem(QString::fromStdString(heading));
    // The system's list always shows its first column left-aligned, whatever
    // the format asks; the others follow their format.
    Qt::Alignment align = Qt::AlignLeft;
    if (col > 0 && (format & 3) == LVCFMT_RIGHT) align = Qt::AlignRight;
    if (col > 0 && (format & 3) == LVCFMT_CENTER) align = Qt::AlignHCenter;
    header->setTextAlignment(align | Qt::AlignVCenter);
    header->setData(Qt::UserRole, static_cast<int>(align));
    l->setHorizontalHeaderItem(col, header);
    if (width >= 0) l->setColumnWidth(col, width);
    return col;
}

int CListCtrl::GetColumnCount() const {
    auto* l = AsList(widget_);
    return l ? l->columnCount() : 0;
}

std::string CListCtrl::GetColumnHeading(int col) const {
    auto* l = AsList(widget_);
    auto* item = l ? l->horizontalHeaderItem(col) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

int CListCtrl::GetColumnWidth(int col) const {
    auto* l = AsList(widget_);
    return l ? l->columnWidth(col) : 0;
}

int CListCtrl::InsertItem(int row, const std::string& text) {
    auto* l = AsList(widget_);
    if (!l || l->columnCount() == 0) return -1;
    row = std::clamp(row, 0, l->rowCount());
    l->insertRow(row);
    SetItemText(row, 0, text);
    return row;
}

BOOL CListCtrl::SetItemText(int row, int col, const std::string& text) {
    auto* l = AsList(widget_);
    if (!l || row < 0 || row >= l->rowCount() || col < 0 || col >= l->columnCount()) return FALSE;
    auto* item = l->item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        auto* header = l->horizontalHeaderItem(col);
        const int align = header ? header->data(Qt::UserRole).toInt() : int(Qt::AlignLeft);
        item->setTextAlignment(Qt::Alignment(align) | Qt::AlignVCenter);
        l->setItem(row, col, item);
    }
    item->setText(QString::fromStdString(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int row, int col) const {
    auto* l = AsList(widget_);
    auto* item = l && row >= 0 && col >= 0 ? l->item(row, col) : nullptr;
    return item ? item->text().toStdString() : std::string();
}

int CListCtrl::GetItemCount() const {
    auto* l = AsList(widget_);
    return l ? l->rowCount() : 0;
}

BOOL CListCtrl::DeleteAllItems() {
    auto* l = AsList(widget_);
    if (!l) return FALSE;
    l->setRowCount(0);
    return TRUE;
}

BOOL CListCtrl::DeleteItem(int row) {
    auto* l = AsList(widget_);
    if (!l || row < 0 || row >= l->rowCount()) return FALSE;
    l->removeRow(row);
    return TRUE;
}

BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    auto* l = AsList(widget_);
    if (!l || row < 0 || row >= l->rowCount()) return FALSE;
    const QModelIndex index = l->model()->index(row, 0);
    l->ChangeSelectionQuietly([&](QItemSelectionModel* sel) {
        if (mask & LVIS_SELECTED) {
            const auto flags = QItemSelectionModel::Rows |
                               ((state & LVIS_SELECTED) ? QItemSelectionModel::ClearAndSelect
                                                        : QItemSelectionModel::Deselect);
            sel->select(index, flags);
        }
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    });
    return TRUE;
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
    auto* l = AsList(widget_);
    if (!l || row < 0 || row >= l->rowCount()) return 0;
    UINT state = 0;
    if (l->selectionModel()->isRowSelected(row, QModelIndex())) state |= LVIS_SELECTED;
    if (l->currentIndex().isValid() && l->currentIndex().row() == row) state |= LVIS_FOCUSED;
    return state & mask;
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
    auto* l = AsList(widget_);
    if (!l) return -1;
    for (int row = start + 1; row < l->rowCount(); ++row) {
        if (flags == LVNI_ALL) return row;
        if ((GetItemState(row, flags) & flags) == flags) return row;
    }
    return -1;
}
