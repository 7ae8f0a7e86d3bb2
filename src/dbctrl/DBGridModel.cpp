#include "dbctrl/DBGridModel.h"

#include "store/TDataSource.h"
#include "store/TQuery.h"

DBGridModel::DBGridModel(TDataSource* source, QObject* parent) : QAbstractTableModel(parent) {
    linkTo(source);
}

TQuery* DBGridModel::query() const {
    return DataSource() ? DataSource()->DataSet() : nullptr;
}

void DBGridModel::DataSourceDestroyed() {
    beginResetModel();
    endResetModel();
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    const TQuery* q = query();
    if (parent.isValid() || !q || !q->Active()) return 0;
    return std::max(1, q->ShownRowCount());
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    const TQuery* q = query();
    if (parent.isValid() || !q || !q->Active()) return 0;
    return q->FieldCount();
}

QString DBGridModel::oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QChar('\n'), QChar(' '));
    text.replace(QChar('\r'), QChar(' '));
    return text;
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // A cell is one line; notes of several lines are shown side by side.
    return oneLine(QString::fromStdString(query()->ShownText(index.row(), index.column())));
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    const TQuery* q = query();
    if (!q || !q->Active()) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= q->FieldCount()) return {};
        return QString::fromStdString(q->FieldName(section));
    }
    const bool current = section == std::max(0, q->RecNo());
    if (!current) return QString();
    switch (q->State()) {
        case TDataSetState::Insert:
            return QStringLiteral("*");
        case TDataSetState::Edit:
            return QStringLiteral("I");
        default:
            return QStringLiteral("▸");
    }
}

void DBGridModel::DataSetChanged() {
    beginResetModel();
    endResetModel();
    emit currentRowChanged();
}

void DBGridModel::RecordChanged() {
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, rows - 1);
    }
    emit currentRowChanged();
}
