/*
 * Appends a blank row to the main form's current query when the dialog is first shown, then stores
 * or drops it. FormShow prepares the row, Toroku stores it through editform::storeRow and accepts
 * on success, and every rejection goes through CancelClick, which reopens the query.
 */
#include "edit/Add.h"

#include "app/ErrorDisplay.h"
#include "app/MainForm.h"
#include "edit/EditForm.h"
#include "store/Module.h"
#include "store/TQuery.h"

TNyuryoku* Nyuryoku = nullptr;

TNyuryoku::TNyuryoku(QWidget* owner) : QDialog(owner) {
    setupUi(this);
    editform::setUpWindow(this, QSize(529, 189), Cancel);
    SoftName->setFocus();
    connect(Toroku, &QPushButton::clicked, this,
            [this] { errordisplay::guarded(this, [this] { TorokuClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, &TNyuryoku::reject);
}

void TNyuryoku::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog is shown; a second pass would append another row.
    if (shown_) return;
    shown_ = true;
    // A failing step is shown and ends the sequence; the form opens all the same.
    errordisplay::guarded(this, [this] { FormShow(); });
}

void TNyuryoku::FormShow() {
    MainForm->BeginCachedEdit();
    editform::bind({SoftName, UserID, Passwd, HP, Mail, Memo}, &Mo->Data);
    TQuery* q = MainForm->CurrentQuery();
    q->Append();
    q->FieldByName(editform::kHomepageField).setAsString("");
    q->FieldByName(editform::kMailField).setAsString("");
}

void TNyuryoku::TorokuClick() {
    if (editform::storeRow(this, SoftName)) accept();
}

void TNyuryoku::CancelClick() {
    MainForm->ReopenCurrentQuery();
}

void TNyuryoku::reject() {
    // The guard keeps a failed reopening from stopping the dialog from closing.
    errordisplay::guarded(this, [this] { CancelClick(); });
    QDialog::reject();
}
