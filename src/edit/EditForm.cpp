#include "edit/EditForm.h"

#include <QDialog>
#include <QPushButton>
#include <QStyle>

#include "app/ErrorDisplay.h"
#include "app/MainForm.h"
#include "dbctrl/DBEdit.h"
#include "dbctrl/DBMemo.h"
#include "store/TQuery.h"

namespace editform {

void setUpWindow(QDialog* form, QSize client, QPushButton* cancel) {
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    form->setFixedSize(client);
    form->setSizeGripEnabled(false);
    cancel->setIcon(form->style()->standardIcon(QStyle::SP_DialogCancelButton));
}

void bind(const Boxes& boxes, TDataSource* source) {
    const std::pair<TFieldDataLink*, const char*> fields[] = {
        {boxes.SoftName, "ソフトウェア名"}, {boxes.UserID, "ユーザーID"},
        {boxes.Passwd, "パスワード"},       {boxes.HP, kHomepageField},
        {boxes.Mail, kMailField},           {boxes.Memo, "備考"},
    };
    for (const auto& [box, field] : fields) {
        box->setDataField(QString::fromUtf8(field));
        box->setDataSource(source);
    }
}

bool storeRow(QDialog* form, const DBEdit* softName) {
    if (softName->text().isEmpty()) {
        errordisplay::warn(form,
                           QStringLiteral("ソフトウェア名が入力されていません\n入力必須項目です"));
        return false;
    }
    TQuery* q = MainForm->CurrentQuery();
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
