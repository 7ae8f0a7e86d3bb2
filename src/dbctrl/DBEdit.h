#pragma once

#include <QLineEdit>
#include <QString>
#include <string>

#include "store/DataLink.h"

class DataSource;
class Query;

// Ties a text box to one field of the current row of a data source: the box shows the
// field, follows every row change, and writes what the user typed into the field when
// the row is posted. The box supplies the three text operations.
class FieldDataLink : public DataLink {
  public:
    void setDataSource(DataSource* source);
    QString dataField() const { return QString::fromStdString(field_); }
    void setDataField(const QString& name);

    // The user changed the text since the field was last shown.
    bool modified() const { return modified_; }

    void dataSetChanged() override;
    void recordChanged() override;
    void updateData() override;
    void dataSourceDestroyed() override;

  protected:
    // The query whose field the box shows; nullptr while unbound, closed or without it.
    Query* boundQuery() const;
    // Called by the box after every change the user made to its text. A query that is
    // only browsing is put into edit state first, and the typed text stays.
    void userEdited(QWidget* box);

    virtual QString boxText() const = 0;
    virtual void showFieldText(const QString& text) = 0;
    virtual void setBoxReadOnly(bool readOnly) = 0;

  private:
    void load();

    std::string field_;
    bool modified_ = false;
    bool loading_ = false;   // the box's text is being set from the field
    bool entering_ = false;  // the query is entering edit state for a typed change
};

// One-line data-aware box.
class DBEdit : public QLineEdit, public FieldDataLink {
    Q_OBJECT
  public:
    explicit DBEdit(QWidget* parent = nullptr);

  protected:
    QString boxText() const override { return text(); }
    void showFieldText(const QString& text) override;
    void setBoxReadOnly(bool readOnly) override { setReadOnly(readOnly); }
    void inputMethodEvent(QInputMethodEvent* event) override;
};
