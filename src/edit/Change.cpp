/*
 * Puts the current row of the main form's query into edit state when first shown and stores it on
 * OK. Cached editing is not begun here, so the caller must do that before showing the dialog and
 * reopen the query afterwards.
 */
#include "edit/Change.h"

#include "app/ErrorDisplay.h"
#include "app/MainForm.h"
#include "edit/EditForm.h"
#include "store/Module.h"
#include "store/TQuery.h"

TNyuryoku2* Nyuryoku2 = nullptr;

TNyuryoku2::TNyuryoku2(QWidget* owner) : QDialog(owner) {
    setupUi(this);
    editform::setUpWindow(this, QSize(533, 187), Cancel);
    Henkou->setFocus();
    connect(Henkou, &QPushButton::clicked, this,
            [this] { errordisplay::guarded(this, [this] { HenkouClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TNyuryoku2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later show events must not bind the boxes and call Edit again.
    if (shown_) return;
    shown_ = true;
    errordisplay::guarded(this, [this] { FormShow(); });
}

void TNyuryoku2::FormShow() {
    editform::bind({SoftName, UserID, Passwd, HP, Mail, Memo}, &Mo->Data);
    // On a list without rows this begins a new row, which OK then stores as a new record.
    MainForm->CurrentQuery()->Edit();
}

void TNyuryoku2::HenkouClick() {
    if (editform::storeRow(this, SoftName)) accept();
}
