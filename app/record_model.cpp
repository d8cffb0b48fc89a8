/*
 * Presents a RecordBook to Qt views. Each change to the rows is wrapped in Qt's begin and end
 * calls, so views hear of it.
 */
#include "app/record_model.h"

#include <utility>

void RecordModel::PutRecords(std::vector<Record> records) {
    if (records.empty()) return;
    // The newest record is row 0, so a fetch's records all land above the
    // rows already shown.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(records.size()) - 1);
    for (Record& r : records) book_.Put(std::move(r));
    endInsertRows();
}

void RecordModel::ClearRows() {
    beginResetModel();
    book_.ClearRows();
    endResetModel();
}

int RecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(book_.size());
}

int RecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordBook::kColumnCount;
}

QVariant RecordModel::data(const QModelIndex& index, int role) const {
    // Any other role, or an invalid index, gets an empty QVariant.
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return QString::fromStdString(
        book_.CellText(static_cast<std::size_t>(index.row()), index.column()));
}
