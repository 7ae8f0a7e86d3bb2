/*
 * Builds the window, password tools and field bindings that the add and change dialogs share, and
 * carries OK through to the table. A dialog calls setUpWindow and addPasswordTools while it is
 * constructed, bind once it is shown, and storeRow on OK. The warning that addPasswordTools
 * returns is handed back to storeRow, which lets it question the password before anything is
 * applied.
 */
#include "edit/EditForm.h"

#include <QDialog>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "clip/PasswordBoxCopy.h"
#include "dbctrl/DBEdit.h"
#include "dbctrl/DBMemo.h"
#include "edit/HoldToShowButton.h"
#include "edit/PasswordGeneratorDialog.h"
#include "store/AccountColumns.h"
#include "store/Query.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FullWidthWarning.h"

namespace editform {

void setUpWindow(QDialog* form, QSize client, QPushButton* cancel) {
    CloseBoxOnly::apply(form, Qt::Dialog);
    form->setFixedSize(client);
    form->setSizeGripEnabled(false);
    cancel->setIcon(form->style()->standardIcon(QStyle::SP_DialogCancelButton));
}

FullWidthWarning* addPasswordTools(QDialog* form, DBEdit* passwd, ClipboardGuard& clipboard) {
    passwd->setEchoMode(QLineEdit::Password);
    new PasswordBoxCopy(passwd, clipboard);
    const QRect box = passwd->geometry();
    auto* show = new HoldToShowButton(passwd, form);
    show->setObjectName(QStringLiteral("ShowPass"));
    show->setText(QStringLiteral("表示"));
    show->setToolTip(QStringLiteral("押している間、パスワードを表示します"));
    // QRect::right() is the last pixel inside the box, so +3 leaves a gap of two. For a box at x
    // 100, 150 wide, right() is 249: this button covers 252 to 281, and the next one starts at
    // 284.
    show->setGeometry(box.right() + 3, box.y(), 30, box.height());
    auto* generate = new QToolButton(form);
    generate->setObjectName(QStringLiteral("GenPass"));
    generate->setText(QStringLiteral("生成"));
    generate->setToolTip(QStringLiteral("パスワードを生成します"));
    generate->setFocusPolicy(Qt::NoFocus);
    generate->setGeometry(box.right() + 35, box.y(), 34, box.height());
    // The clipboard guard is captured by reference, so it must outlive the dialog.
    QObject::connect(generate, &QToolButton::clicked, passwd, [form, passwd, &clipboard] {
        const QString password = PasswordGeneratorDialog::ask(form, clipboard);
        // An empty text means the generator was cancelled; the box keeps its old password.
        if (password.isEmpty()) return;
        // Typed in as the user would, so the row enters edit state as for any typing.
        passwd->setFocus();
        // With everything selected, insert replaces the old password instead of adding to it.
        passwd->selectAll();
        passwd->insert(password);
    });
    auto* warning = new FullWidthWarning({passwd}, form);
    // Under the box, as wide as the column of boxes on the left.
    warning->setGeometry(box.x(), box.bottom() + 5, 256, 22);
    QWidget::setTabOrder(passwd, warning->convertButton);
    return warning;
}

void bind(const Boxes& boxes, DataSource* source) {
    // Boxes and column names are paired by position, so this order must match
    // accountcolumns::kNames. The loop runs to the size of kNames; a column added there needs a
    // box here too.
    FieldDataLink* const ordered[] = {boxes.SoftName, boxes.UserID, boxes.Passwd,
                                      boxes.HP,       boxes.Mail,   boxes.Memo};
    for (size_t i = 0; i < accountcolumns::kNames.size(); ++i) {
        FieldDataLink* box = ordered[i];
        box->setDataField(QString::fromUtf8(accountcolumns::kNames[i]));
        box->setDataSource(source);
    }
}

bool storeRow(QDialog* form, const DBEdit* softName, FullWidthWarning& passwordWarning,
              Query& query) {
    // Only an empty text is refused; a name made of blanks passes.
    if (softName->text().isEmpty()) {
        errordisplay::warn(form,
                           QStringLiteral("ソフトウェア名が入力されていません\n入力必須項目です"));
        return false;
    }
    if (!passwordWarning.confirmAsTyped()) return false;
    Query* q = &query;
    // Only applying is caught here. An error from the commit, close or open below goes on to the
    // caller, by which time the change has already been applied.
    try {
        q->applyUpdates();
    } catch (const std::exception& e) {
        // The row stays posted in the cache: the user may correct it and press OK again.
        errordisplay::show(form, e);
        return false;
    }
    q->commitUpdates();
    q->close();
    q->open();
    return true;
}

}  // namespace editform
