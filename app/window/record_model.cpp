/*
 * Answers the view straight from the book on each call, keeping no copy. It is a flat table: under
 * a valid parent there are no rows or columns.
 */
#include "app/window/record_model.h"

int RecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(book_.size());
}

int RecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordBook::kColumnCount;
}

QVariant RecordModel::data(const QModelIndex& index, int role) const {
    // Only display text is given, so any other role gets an empty QVariant and the view falls back
    // to its defaults.
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return QString::fromStdString(
        book_.CellText(static_cast<std::size_t>(index.row()), index.column()));
}
