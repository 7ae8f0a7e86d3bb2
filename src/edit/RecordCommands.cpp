#include "edit/RecordCommands.h"

#include <QMessageBox>
#include <QPushButton>

#include "browse/IndexTabs.h"
#include "browse/RecordCommandState.h"
#include "edit/AddAccountDialog.h"
#include "edit/ChangeAccountDialog.h"
#include "store/Query.h"

RecordCommands::RecordCommands(IndexTabs& tabs, RecordCommandState& state, QWidget* owner,
                               ClipboardGuard& clipboard)
    : tabs_(tabs), state_(state), owner_(owner), clipboard_(clipboard) {}

void RecordCommands::addAccount() {
    AddAccountDialog form(tabs_, owner_, clipboard_);
    form.exec();
}

void RecordCommands::changeAccount() {
    tabs_.beginCachedEdit();
    {
        ChangeAccountDialog form(tabs_, owner_, clipboard_);
        form.exec();
    }
    // The program locked while the form was open: the list stays closed.
    if (!tabs_.currentQuery()->active()) return;
    tabs_.reopenCurrentQuery();
    state_.update();
}

void RecordCommands::deleteAccount() {
    tabs_.beginCachedEdit();
    Query* q = tabs_.currentQuery();
    q->deleteRecord();
    try {
        q->applyUpdates();
    } catch (...) {
        // A deletion left waiting in the cache would be stored by the next command that
        // applies this query, after the user was told it failed: drop it, so that the
        // list shows the table as it is. The first error is the one to show.
        try {
            tabs_.reopenCurrentQuery();
        } catch (...) {
        }
        throw;
    }
    q->commitUpdates();
    tabs_.reopenCurrentQuery();
    state_.update();
}

void RecordCommands::confirmAndDeleteAccount() {
    const Query* q = tabs_.currentQuery();
    if (!q || !q->active() || q->recordCount() == 0) return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("ﾚｺｰﾄﾞを削除してもよいですか？"),
                    QMessageBox::Ok | QMessageBox::Cancel, owner_);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() != QMessageBox::Ok) return;
    deleteAccount();
}
