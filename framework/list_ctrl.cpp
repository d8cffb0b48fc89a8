#include "framework/list_ctrl.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <utility>
#include <vector>

#include "framework/dialog_template.h"

namespace {

// A column as InsertColumn describes it.
struct Column {
    QString heading;
    Qt::Alignment align;
};

// What the view reads: the rows of the source model (the list's own items,
// or a table model the program supplies), with the headings and the cell
// alignment of the list's columns laid over them. Keeping both here lets
// the program's model be plain data.
class ColumnsModel : public QIdentityProxyModel {
  public:
    std::vector<Column> columns;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && section >= 0 &&
            section < static_cast<int>(columns.size())) {
            if (role == Qt::DisplayRole) return columns[section].heading;
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(columns[section].align | Qt::AlignVCenter);
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::TextAlignmentRole && index.column() < static_cast<int>(columns.size()))
            return QVariant::fromValue(columns[index.column()].align | Qt::AlignVCenter);
        return QIdentityProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Cells are shown, never edited.
        return QIdentityProxyModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

// The report-view list: a table without row headers whose cells cannot be
// edited; a mouse click reports the row under the pointer (-1 beside the
// rows), as the list's click notification does.
class ListViewWidget : public QTableView {
  public:
    explicit ListViewWidget(QWidget* parent) : QTableView(parent) {
        shown.setSourceModel(&items);
        setModel(&shown);
        verticalHeader()->hide();
        // Tab leaves the list for the next control, as in any dialog; the
        // arrow keys move between rows.
        setTabKeyNavigation(false);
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
    // The list's own rows, used until a model is supplied.
    QStandardItemModel items;
    ColumnsModel shown;

    bool HoldsOwnItems() const { return shown.sourceModel() == &items; }

    // Shows `source` (the own items when null). The view keeps its model
    // and selection model; the column widths survive the swap.
    void ShowSource(QAbstractItemModel* source) {
        std::vector<int> widths;
        for (int col = 0; col < horizontalHeader()->count(); ++col)
            widths.push_back(columnWidth(col));
        shown.setSourceModel(source ? source : &items);
        for (int col = 0; col < static_cast<int>(widths.size()); ++col)
            setColumnWidth(col, widths[col]);
    }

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
        QTableView::mouseReleaseEvent(event);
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

// The list's own rows, when it holds them; null while it shows a model.
QStandardItemModel* OwnItems(QWidget* w) {
    auto* l = AsList(w);
    return l && l->HoldsOwnItems() ? &l->items : nullptr;
}

}  // namespace

QWidget* CreateListView(QWidget* parent, DWORD style,
                        std::function<void(int row, int col)> onClick) {
    auto* l = new ListViewWidget(parent);
    l->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    l->onClick = std::move(onClick);
    return l;
}

void CListCtrl::SetModel(QAbstractItemModel* model) {
    if (auto* l = AsList(widget_)) l->ShowSource(model);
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
    std::vector<Column>& columns = l->shown.columns;
    col = std::clamp(col, 0, static_cast<int>(columns.size()));
    // The system's list always shows its first column left-aligned, whatever
    // the format asks; the others follow their format.
    Qt::Alignment align = Qt::AlignLeft;
    if (col > 0 && (format & 3) == LVCFMT_RIGHT) align = Qt::AlignRight;
    if (col > 0 && (format & 3) == LVCFMT_CENTER) align = Qt::AlignHCenter;
    columns.insert(columns.begin() + col, Column{QString::fromStdString(heading), align});
    // The own rows grow a column; a supplied model has its columns already.
    if (l->HoldsOwnItems()) l->items.insertColumn(col);
    emit l->shown.headerDataChanged(Qt::Horizontal, col, static_cast<int>(columns.size()) - 1);
    if (width >= 0) l->setColumnWidth(col, width);
    return col;
}

int CListCtrl::GetColumnCount() const {
    auto* l = AsList(widget_);
    return l ? static_cast<int>(l->shown.columns.size()) : 0;
}

std::string CListCtrl::GetColumnHeading(int col) const {
    auto* l = AsList(widget_);
    if (!l || col < 0 || col >= static_cast<int>(l->shown.columns.size())) return std::string();
    return l->shown.columns[col].heading.toStdString();
}

int CListCtrl::GetColumnWidth(int col) const {
    auto* l = AsList(widget_);
    return l ? l->columnWidth(col) : 0;
}

BOOL CListCtrl::SetColumnWidth(int col, int width) {
    auto* l = AsList(widget_);
    if (!l || col < 0 || col >= static_cast<int>(l->shown.columns.size()) || width < 0)
        return FALSE;
    l->setColumnWidth(col, width);
    return TRUE;
}

int CListCtrl::GetStringWidth(const std::string& text) const {
    auto* l = AsList(widget_);
    return l ? l->fontMetrics().horizontalAdvance(QString::fromStdString(text)) : 0;
}

int CListCtrl::GetMissingWidth() const {
    auto* l = AsList(widget_);
    if (!l) return 0;
    const int needed = l->horizontalHeader()->length() + 2 * l->frameWidth() +
                       l->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, l);
    return std::max(0, needed - l->width());
}

int CListCtrl::InsertItem(int row, const std::string& text) {
    QStandardItemModel* items = OwnItems(widget_);
    if (!items || items->columnCount() == 0) return -1;
    row = std::clamp(row, 0, items->rowCount());
    items->insertRow(row);
    SetItemText(row, 0, text);
    return row;
}

BOOL CListCtrl::SetItemText(int row, int col, const std::string& text) {
    QStandardItemModel* items = OwnItems(widget_);
    if (!items || row < 0 || row >= items->rowCount() || col < 0 || col >= items->columnCount())
        return FALSE;
    items->setData(items->index(row, col), QString::fromStdString(text));
    return TRUE;
}

std::string CListCtrl::GetItemText(int row, int col) const {
    auto* l = AsList(widget_);
    if (!l || row < 0 || col < 0) return std::string();
    return l->shown.index(row, col).data().toString().toStdString();
}

int CListCtrl::GetItemCount() const {
    auto* l = AsList(widget_);
    return l ? l->shown.rowCount() : 0;
}

BOOL CListCtrl::DeleteAllItems() {
    QStandardItemModel* items = OwnItems(widget_);
    if (!items) return FALSE;
    items->setRowCount(0);
    return TRUE;
}

BOOL CListCtrl::DeleteItem(int row) {
    QStandardItemModel* items = OwnItems(widget_);
    if (!items || row < 0 || row >= items->rowCount()) return FALSE;
    items->removeRow(row);
    return TRUE;
}

BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    auto* l = AsList(widget_);
    if (!l || row < 0 || row >= l->shown.rowCount()) return FALSE;
    const QModelIndex index = l->shown.index(row, 0);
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
    if (!l || row < 0 || row >= l->shown.rowCount()) return 0;
    UINT state = 0;
    if (l->selectionModel()->isRowSelected(row, QModelIndex())) state |= LVIS_SELECTED;
    if (l->currentIndex().isValid() && l->currentIndex().row() == row) state |= LVIS_FOCUSED;
    return state & mask;
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
    auto* l = AsList(widget_);
    if (!l) return -1;
    for (int row = start + 1; row < l->shown.rowCount(); ++row) {
        if (flags == LVNI_ALL) return row;
        if ((GetItemState(row, flags) & flags) == flags) return row;
    }
    return -1;
}
