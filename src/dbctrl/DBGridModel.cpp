/*
 * Shows the open query behind a data source to Qt's views, reading each cell's text from the query
 * when asked and keeping only a count of the rows already announced. That count, rows_, is what
 * rowCount reports; once the constructor has set it, it changes only inside a model reset or a row
 * insertion. Scrolling comes in through canFetchMore and fetchMore, changes on the query's side
 * through the data link's notifications. Both fetchMore and recordChanged use showReadRows to
 * announce rows read in the meantime.
 */
#include "dbctrl/DBGridModel.h"

#include "store/AccountColumns.h"
#include "store/DataSource.h"
#include "store/Query.h"

DBGridModel::DBGridModel(DataSource* source, QObject* parent) : QAbstractTableModel(parent) {
    linkTo(source);
    rows_ = shownRows();
}

Query* DBGridModel::query() const {
    return dataSource() ? dataSource()->dataSet() : nullptr;
}

void DBGridModel::dataSourceDestroyed() {
    beginResetModel();
    rows_ = 0;
    endResetModel();
}

int DBGridModel::shownRows() const {
    const Query* q = query();
    // An open query with no rows counts as 1, which makes room for the blank row; 5 rows count as
    // 5, and a closed or missing query as 0.
    return q && q->active() ? std::max(1, q->shownRowCount()) : 0;
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

bool DBGridModel::canFetchMore(const QModelIndex& parent) const {
    const Query* q = query();
    // The second test covers rows the query has read by itself: with 50 announced and 80 read, the
    // view must still fetch, even if the query has nothing further to read.
    return !parent.isValid() && q && (q->canFetchMore() || shownRows() > rows_);
}

void DBGridModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    if (Query* q = query()) q->fetchMore();
    showReadRows();
}

// Rows read since the view was last told come after those it knows.
void DBGridModel::showReadRows() {
    const int rows = shownRows();
    // The count only grows here; a shorter result has to come through dataSetChanged, which resets
    // the model.
    if (rows <= rows_) return;
    // The last index is inclusive, so growing from 50 to 80 rows inserts 50 to 79. rows_ must
    // change between the begin and end calls, as Qt requires.
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    const Query* q = query();
    if (parent.isValid() || !q || !q->active()) return 0;
    return q->fieldCount();
}

QString DBGridModel::oneLine(QString text) {
    // The pair is replaced first, so that CR LF gives one blank and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QChar('\n'), QChar(' '));
    text.replace(QChar('\r'), QChar(' '));
    return text;
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // A cell is one line; notes of several lines are shown side by side.
    const std::string_view text = query()->shownText(index.row(), index.column());
    // A hidden password shows as the same dots whatever its length.
    if (!passwordsShown_ && !text.empty() &&
        query()->fieldName(index.column()) == accountcolumns::kNames[accountcolumns::kPassword])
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
    const Query* q = query();
    if (!q || !q->active()) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= q->fieldCount()) return {};
        return QString::fromStdString(q->fieldName(section));
    }
    // A record number below zero counts as row 0, so that row then carries the marker.
    const bool current = section == std::max(0, q->recNo());
    if (!current) return QString();
    switch (q->state()) {
        case DataSetState::Insert:
            return QStringLiteral("*");
        case DataSetState::Edit:
            return QStringLiteral("I");
        default:
            return QStringLiteral("▸");
    }
}

void DBGridModel::dataSetChanged() {
    beginResetModel();
    rows_ = shownRows();
    endResetModel();
    emit currentRowChanged();
}

void DBGridModel::recordChanged() {
    showReadRows();  // a move past the rows read reads more
    const int rows = rowCount();
    if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        // The model does not remember which row had the marker before, so the headers of all
        // announced rows are refreshed.
        emit headerDataChanged(Qt::Vertical, 0, rows - 1);
    }
    emit currentRowChanged();
}
