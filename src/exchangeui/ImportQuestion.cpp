/*
 * Asks how to import in one modal box and maps the pressed button to an ImportAnswer.
 */
#include "exchangeui/ImportQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>

ImportAnswer askImportQuestion(QWidget* owner) {
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("上書き確認"),
        QStringLiteral("現在アプリで使用しているDBを削除して開きますか?\n"
                       "現在使用中のDBに追加して開く場合は『いいえ』を押してください。"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, owner);
    box.setObjectName(QStringLiteral("ImportQuestion"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Enter alone therefore answers Yes, which is Replace.
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the window counts as the Cancel button, so exec() then returns Cancel and
    // the switch ends in its default branch.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return ImportAnswer::Replace;
        case QMessageBox::No:
            return ImportAnswer::Add;
        default:
            return ImportAnswer::Cancel;
    }
}
