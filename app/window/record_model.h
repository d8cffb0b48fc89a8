// The record book as a Qt table model: what the record list shows. Rows
// reach the view through this model only, a fetch's records as one
// insertion, so the list holds no copy of them.
#pragma once

#include <QAbstractTableModel>
#include <cstddef>

#include "app/record_book.h"

class RecordModel : public QAbstractTableModel {
  public:
    explicit RecordModel(RecordBook& book) : book_(book) {}

    // Runs put, which puts exactly count records on top of the book (taken
    // in there, or as given), announced to the view as one insertion of
    // rows 0 .. count-1: the view learns of the rows before they exist, as
    // it must, and draws nothing in between.
    template <class Put>
    void PutOnTop(std::size_t count, Put put) {
        if (count == 0) return;
        beginInsertRows(QModelIndex(), 0, static_cast<int>(count) - 1);
        put();
        endInsertRows();
    }
    // Runs clear, which empties the book, announced to the view as a reset.
    template <class Clear>
    void ClearRows(Clear clear) {
        beginResetModel();
        clear();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    RecordBook& book_;
};
