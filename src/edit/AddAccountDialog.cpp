/*
 * Takes a new account from blank row to stored record on the current query of the tabs. The first
 * show starts cached editing, binds the boxes and appends the row; OK stores it through
 * editform::storeRow, and any rejection reopens the query.
 */
#include "edit/AddAccountDialog.h"

#include "browse/IndexTabs.h"
#include "edit/EditForm.h"
#include "store/AccountColumns.h"
#include "store/AccountModule.h"
#include "store/Query.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FirstShow.h"

AddAccountDialog::AddAccountDialog(IndexTabs& tabs, QWidget* owner, ClipboardGuard& clipboard)
    : QDialog(owner), tabs_(tabs) {
    setupUi(this);
    editform::setUpWindow(this, QSize(529, 213), Cancel);
    // The warning is a child of this dialog and lives as long as it does; store needs it for the
    // check on OK.
    passwordWarning_ = editform::addPasswordTools(this, Passwd, clipboard);
    SoftName->setFocus();
    connect(Toroku, &QPushButton::clicked, this,
            [this] { errordisplay::guarded(this, [this] { store(); }); });
    connect(Cancel, &QPushButton::clicked, this, &AddAccountDialog::reject);
    // The row is appended on first show, so building the dialog alone does not touch the query.
    new FirstShow(this, [this] { beginNewRow(); });
}

void AddAccountDialog::beginNewRow() {
    tabs_.beginCachedEdit();
    editform::bind({SoftName, UserID, Passwd, HP, Mail, Memo}, &tabs_.module().Data);
    Query* q = tabs_.currentQuery();
    q->append();
    q->field(accountcolumns::kHomepage).setAsString("");
    q->field(accountcolumns::kMailAddress).setAsString("");
}

void AddAccountDialog::store() {
    if (editform::storeRow(this, SoftName, *passwordWarning_, *tabs_.currentQuery())) accept();
}

void AddAccountDialog::dropNewRow() {
    tabs_.reopenCurrentQuery();
}

void AddAccountDialog::reject() {
    errordisplay::guarded(this, [this] { dropNewRow(); });
    QDialog::reject();
}
