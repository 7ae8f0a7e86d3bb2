#pragma once

#include <QAbstractTableModel>

#include "store/DataLink.h"

class DataSource;
class Query;

// The rows of the query that a data source shows, read as the view asks for them:
// nothing is built per row up front, and further rows of a long result are read as the
// view scrolls to them. An open query without rows shows one blank row.
class DBGridModel : public QAbstractTableModel, public DataLink {
    Q_OBJECT
  public:
    explicit DBGridModel(DataSource* source, QObject* parent = nullptr);

    Query* query() const;

    // What a hidden password shows, whatever its length.
    static constexpr const char* kHiddenPassword = "●●●●●●";
    // Passwords are hidden until shown; copying reads the query, not this.
    bool passwordsShown() const { return passwordsShown_; }
    void setPasswordsShown(bool shown);

    // A value as one line shows it: line breaks become blanks.
    static QString oneLine(QString text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    void dataSetChanged() override;
    void recordChanged() override;
    void dataSourceDestroyed() override;

  signals:
    // The query's current row may have moved.
    void currentRowChanged();

  private:
    // Rows the view has been told of; the query may have read more since.
    int shownRows() const;
    void showReadRows();

    int rows_ = 0;
    bool passwordsShown_ = false;
};
