/*
 * Edits the current row of the tabs' query in bound boxes and stores it on OK. The first show
 * binds the boxes and begins the edit; cached editing is not started here and is left to the
 * caller.
 */
#include "edit/ChangeAccountDialog.h"

#include "browse/IndexTabs.h"
#include "edit/EditForm.h"
#include "store/AccountModule.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FirstShow.h"

ChangeAccountDialog::ChangeAccountDialog(IndexTabs& tabs, QWidget* owner, ClipboardGuard& clipboard)
    : QDialog(owner), tabs_(tabs) {
    setupUi(this);
    editform::setUpWindow(this, QSize(533, 211), Cancel);
    passwordWarning_ = editform::addPasswordTools(this, Passwd, clipboard);
    Henkou->setFocus();
    connect(Henkou, &QPushButton::clicked, this,
            [this] { errordisplay::guarded(this, [this] { store(); }); });
    // Cancel goes straight to the base class: unlike the add dialog, this one does not reopen the
    // query itself.
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    new FirstShow(this, [this] { beginEdit(); });
}

void ChangeAccountDialog::beginEdit() {
    editform::bind({SoftName, UserID, Passwd, HP, Mail, Memo}, &tabs_.module().Data);
    // On a list without rows this begins a new row, which OK then stores as a new record.
    tabs_.currentQuery()->edit();
}

void ChangeAccountDialog::store() {
    // When storeRow returns false the dialog stays open with the typed values.
    if (editform::storeRow(this, SoftName, *passwordWarning_, *tabs_.currentQuery())) accept();
}
