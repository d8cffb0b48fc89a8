/*
 * Holds one selection of history records for a table view. Select stores the filter and the
 * selection's total cards, clears the rows and fetches the first page. Each later fetchMore asks
 * the queries for the page after the last row held. sums_ runs parallel to rows_ and holds each
 * row's SUM value, counted down from the total as pages arrive.
 */
#include "app/window/history_model.h"

#include <utility>

HistoryTableModel::HistoryTableModel(HistoryQueries& queries, std::vector<std::string> headings)
    : queries_(queries), headings_(std::move(headings)) {
    // The main list's headings are cut or padded to exactly five (kTime + 1), so customer and
    // batch land at kCustomer and kBatch.
    headings_.resize(kTime + 1);
    headings_.push_back("CUSTOMER");
    headings_.push_back("BATCH");
}

void HistoryTableModel::Select(const HistoryFilter& filter, std::int64_t foundCards) {
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    sums_.clear();
    cardsLeft_ = foundCards;
    complete_ = false;
    endResetModel();
    // The first page is fetched at once, so the view has rows without having to scroll first.
    fetchMore(QModelIndex());
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // Rows outside those fetched, and roles other than display, give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const HistoryRecord& r = record(index.row());
    switch (index.column()) {
        case kNumber:
            return QString::number(r.recordNumber);
        case kQuantity:
            return QString::fromStdString(r.quantityText);
        case kSum:
            return QString::number(foundSum(index.row()));
        case kOperator:
            return QString::fromStdString(r.operatorName);
        case kTime:
            return QString::fromStdString(r.recordedAt);
        case kCustomer:
            return QString::fromStdString(r.customer);
        case kBatch:
            return QString::fromStdString(r.batch);
        default:
            return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromStdString(headings_[static_cast<std::size_t>(section)]);
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !complete_;
}

void HistoryTableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || complete_) return;
    std::vector<HistoryRecord> page =
        queries_.Page(filter_, rows_.empty() ? nullptr : &rows_.back(), kPageSize);
    // A short page ends fetching. A page of exactly kPageSize leads to one more call that comes
    // back empty and returns at the next line.
    complete_ = page.size() < kPageSize;
    if (page.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    for (const HistoryRecord& r : page) {
        // Each row's SUM is the cards still unaccounted for: with 500 found and quantities 20 then
        // 30, the rows show 500, 480 and so on, and the third starts from 450.
        sums_.push_back(cardsLeft_);
        cardsLeft_ -= r.quantity;
    }
    rows_.insert(rows_.end(), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
    endInsertRows();
}
