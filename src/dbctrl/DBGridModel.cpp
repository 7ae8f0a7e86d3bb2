#include "dbctrl/DBGridModel.h"

#include "store/AccountColumns.h"
#include "store/TDataSource.h"
#include "store/TQuery.h"

DBGridModel::DBGridModel(TDataSource* source, QObject* parent) : QAbstractTableModel(parent) {
    linkTo(source);
    rows_ = shownRows();
}

TQuery* DBGridModel::query() const {
    return DataSource() ? DataSource()->DataSet() : nullptr;
}

void DBGridModel::DataSourceDestroyed() {
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

int DBGridModel::shownRows() const {
    const TQuery* q = query();
    return q && q->Active() ? std::max(1, q->ShownRowCount()) : 0;
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

bool DBGridModel::canFetchMore(const QModelIndex& parent) const {
    const TQuery* q = query();
    return !parent.isValid() && q && (q->CanFetchMore() || shownRows() > rows_);
}

void DBGridModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    if (TQuery* q = query()) q->FetchMore();
    showReadRows();
}

// Rows read since the view was last told come after those it knows.
void DBGridModel::showReadRows() {
    const int rows = shownRows();
    if (rows <= rows_) return;
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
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
    const std::string_view text = query()->ShownText(index.row(), index.column());
    // A hidden password shows as the same dots whatever its length.
    if (!passwordsShown_ && !text.empty() &&
        query()->FieldName(index.column()) == accountcolumns::kNames[accountcolumns::kPassword])
        return QString::fromUtf8(kHiddenPassword);
    return oneLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void DBGridModel::setPasswordsShown(bool shown) {
    if (shown == passwordsShown_) return;
    passwordsShown_ = shown;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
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
    rows_ = shownRows();
    endResetModel();
    emit currentRowChanged();
}

void DBGridModel::RecordChanged() {
    showReadRows();  // a move past the rows read reads more
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, rows - 1);
    }
    emit currentRowChanged();
}
