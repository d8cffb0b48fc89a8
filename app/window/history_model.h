// The History window's table: the records a filter selects, newest first,
// fetched a page at a time as the view scrolls (canFetchMore/fetchMore),
// so a selection of millions opens with its first page only.
#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_queries.h"

class HistoryTableModel : public QAbstractTableModel {
  public:
    // Rows fetched at a time.
    static constexpr std::size_t kPageSize = 200;
    // The columns: the main list's, then customer and batch.
    enum Column { kNumber, kQuantity, kSum, kOperator, kTime, kCustomer, kBatch, kColumnCount };

    // headings: the main list's five column headings.
    HistoryTableModel(HistoryQueries& queries, std::vector<std::string> headings);

    // A new selection: the rows go, its first page comes. foundCards: the
    // cards of the whole selection, from which the SUM column counts down
    // (app/output/export_table.h, FoundRunningSums).
    void Select(const HistoryFilter& filter, std::int64_t foundCards);
    const HistoryFilter& filter() const { return filter_; }
    // The fetched row (row 0 the newest).
    const HistoryRecord& record(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // The SUM column of the fetched row: the cards of that record and of
    // every older one found.
    std::int64_t foundSum(int row) const { return sums_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  private:
    HistoryQueries& queries_;
    std::vector<std::string> headings_;
    HistoryFilter filter_;
    std::vector<HistoryRecord> rows_;
    std::vector<std::int64_t> sums_;
    // The cards of the selection not fetched yet, older ones included.
    std::int64_t cardsLeft_ = 0;
    // The last page came back short: nothing more to fetch.
    bool complete_ = true;
};
