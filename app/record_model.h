// The record book as a Qt table model: what the record list shows. Rows
// reach the view through this model only, a fetch's records as one
// insertion, so the list holds no copy of them.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "app/record_book.h"

class RecordModel : public QAbstractTableModel {
  public:
    explicit RecordModel(RecordBook& book) : book_(book) {}

    // The records on top of the book, the last given on top, announced to
    // the view as one insertion of rows 0 .. n-1.
    void PutRecords(std::vector<Record> records);
    // Empties the book; the counters stay.
    void ClearRows();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    RecordBook& book_;
};
