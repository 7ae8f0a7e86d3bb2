#include "edit/EditForm.h"

#include <QDialog>
#include <QPushButton>
#include <QStyle>

#include "dbctrl/DBEdit.h"
#include "dbctrl/DBMemo.h"
#include "store/AccountColumns.h"
#include "store/TQuery.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/ErrorDisplay.h"

namespace editform {

void setUpWindow(QDialog* form, QSize client, QPushButton* cancel) {
    CloseBoxOnly::apply(form, Qt::Dialog);
    form->setFixedSize(client);
    form->setSizeGripEnabled(false);
    cancel->setIcon(form->style()->standardIcon(QStyle::SP_DialogCancelButton));
}

void bind(const Boxes& boxes, TDataSource* source) {
    TFieldDataLink* const ordered[] = {boxes.SoftName, boxes.UserID, boxes.Passwd,
                                       boxes.HP,       boxes.Mail,   boxes.Memo};
    for (size_t i = 0; i < accountcolumns::kNames.size(); ++i) {
        TFieldDataLink* box = ordered[i];
        box->setDataField(QString::fromUtf8(accountcolumns::kNames[i]));
        box->setDataSource(source);
    }
}

bool storeRow(QDialog* form, const DBEdit* softName, TQuery& query) {
    if (softName->text().isEmpty()) {
        errordisplay::warn(form,
                           QStringLiteral("ソフトウェア名が入力されていません\n入力必須項目です"));
        return false;
    }
    TQuery* q = &query;
    try {
        q->ApplyUpdates();
    } catch (const std::exception& e) {
        // The row stays posted in the cache: the user may correct it and press OK again.
        errordisplay::show(form, e);
        return false;
    }
    q->CommitUpdates();
    q->Close();
    q->Open();
    return true;
}

}  // namespace editform
