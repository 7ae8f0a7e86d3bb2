#include "dbctrl/DBEdit.h"

#include <QInputMethodEvent>

#include "store/TDataSource.h"
#include "store/TQuery.h"
#include "widgets/ErrorDisplay.h"

// ---- TFieldDataLink ----

void TFieldDataLink::setDataSource(TDataSource* source) {
    linkTo(source);
    load();
}

void TFieldDataLink::setDataField(const QString& name) {
    field_ = name.toStdString();
    load();
}

TQuery* TFieldDataLink::boundQuery() const {
    TQuery* q = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!q || !q->Active() || q->FieldIndex(field_) < 0) return nullptr;
    return q;
}

void TFieldDataLink::load() {
    TQuery* q = boundQuery();
    const std::string value = q ? q->FieldByName(field_).AsString() : std::string();
    loading_ = true;
    showFieldText(QString::fromStdString(value));
    loading_ = false;
    setBoxReadOnly(!q);
    modified_ = false;
}

void TFieldDataLink::DataSetChanged() {
    // Entering edit state for a keystroke must not wipe out that keystroke.
    if (entering_) return;
    load();
}

void TFieldDataLink::RecordChanged() {
    if (!modified_) load();
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    TQuery* q = boundQuery();
    if (!q) return;
    // Cleared first: writing the field reports the change back, and the box then shows
    // the text as stored.
    modified_ = false;
    q->FieldByName(field_).setAsString(boxText().toStdString());
}

void TFieldDataLink::DataSourceDestroyed() {
    load();
}

void TFieldDataLink::userEdited(QWidget* box) {
    if (loading_) return;
    TQuery* q = boundQuery();
    if (!q) return;
    if (q->State() == TDataSetState::Browse) {
        bool entered = false;
        entering_ = true;
        errordisplay::guarded(box->window(), [&] {
            q->Edit();
            entered = true;
        });
        entering_ = false;
        if (!entered) {
            load();  // the row cannot be edited: drop the keystroke
            return;
        }
    }
    modified_ = true;
}

// ---- DBEdit ----

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);  // until bound to an open query
    // Fires for keys, input-method commits, paste, cut, drop and undo alike.
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(this); });
}

void DBEdit::showFieldText(const QString& text) {
    // Unchanged text is left alone so that the cursor stays where the user put it.
    if (this->text() != text) setText(text);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A line edit takes commits even while read-only; an unbound box must not.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}
