#pragma once

#include <QPlainTextEdit>

#include "dbctrl/DBEdit.h"

// Multi-line data-aware box for notes. Line breaks are written to the field as LF, the
// program's own line end on this system; a stored CR LF or CR still shows as a break.
class DBMemo : public QPlainTextEdit, public FieldDataLink {
    Q_OBJECT
  public:
    explicit DBMemo(QWidget* parent = nullptr);

  protected:
    QString boxText() const override;
    void showFieldText(const QString& text) override;
    void setBoxReadOnly(bool readOnly) override { setReadOnly(readOnly); }
};
