#include "dbctrl/DBEdit.h"

#include <QInputMethodEvent>

#include "store/DataSource.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"

// ---- FieldDataLink ----

void FieldDataLink::setDataSource(DataSource* source) {
    linkTo(source);
    load();
}

void FieldDataLink::setDataField(const QString& name) {
    field_ = name.toStdString();
    load();
}

Query* FieldDataLink::boundQuery() const {
    Query* q = dataSource() ? dataSource()->dataSet() : nullptr;
    if (!q || !q->active() || q->fieldIndex(field_) < 0) return nullptr;
    return q;
}

void FieldDataLink::load() {
    Query* q = boundQuery();
    const std::string value = q ? q->fieldByName(field_).asString() : std::string();
    loading_ = true;
    showFieldText(QString::fromStdString(value));
    loading_ = false;
    setBoxReadOnly(!q);
    modified_ = false;
}

void FieldDataLink::dataSetChanged() {
    // Entering edit state for a keystroke must not wipe out that keystroke.
    if (entering_) return;
    load();
}

void FieldDataLink::recordChanged() {
    if (!modified_) load();
}

void FieldDataLink::updateData() {
    if (!modified_) return;
    Query* q = boundQuery();
    if (!q) return;
    // Cleared first: writing the field reports the change back, and the box then shows
    // the text as stored.
    modified_ = false;
    q->fieldByName(field_).setAsString(boxText().toStdString());
}

void FieldDataLink::dataSourceDestroyed() {
    load();
}

void FieldDataLink::userEdited(QWidget* box) {
    if (loading_) return;
    Query* q = boundQuery();
    if (!q) return;
    if (q->state() == DataSetState::Browse) {
        bool entered = false;
        entering_ = true;
        errordisplay::guarded(box->window(), [&] {
            q->edit();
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
