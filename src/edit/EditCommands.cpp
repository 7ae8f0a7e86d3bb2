// The add, change and delete commands of the main window.
#include <QMessageBox>
#include <QPushButton>

#include "app/MainForm.h"
#include "edit/Add.h"
#include "edit/Change.h"
#include "store/TQuery.h"

void TMainForm::TuikaClick() {
    TNyuryoku form(this);
    Nyuryoku = &form;
    form.exec();
    Nyuryoku = nullptr;
}

void TMainForm::HenkouClick() {
    BeginCachedEdit();
    {
        TNyuryoku2 form(this);
        Nyuryoku2 = &form;
        form.exec();
        Nyuryoku2 = nullptr;
    }
    ReopenCurrentQuery();
    UpdateRecordCommands();
}

void TMainForm::Re_deleteClick() {
    BeginCachedEdit();
    TQuery* q = CurrentQuery();
    q->Delete();
    try {
        q->ApplyUpdates();
    } catch (...) {
        // A deletion left waiting in the cache would be stored by the next command that
        // applies this query, after the user was told it failed: drop it, so that the
        // list shows the table as it is.
        ReopenCurrentQuery();
        throw;
    }
    q->CommitUpdates();
    ReopenCurrentQuery();
    UpdateRecordCommands();
}

// Ctrl+Delete in the grid: asks first, then deletes and stores exactly as 削除 does.
void TMainForm::GridDeleteRequested() {
    const TQuery* q = CurrentQuery();
    if (!q || !q->Active() || q->RecordCount() == 0) return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("ﾚｺｰﾄﾞを削除してもよいですか？"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("ｷｬﾝｾﾙ"));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() != QMessageBox::Ok) return;
    Re_deleteClick();
}
