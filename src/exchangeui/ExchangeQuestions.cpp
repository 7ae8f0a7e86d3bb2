/*
 * Puts value losses to the user in message boxes: two ask yes or no and return the answer, one
 * only informs. Files and tables are left to the caller, who acts on the returned bool.
 */
#include "exchangeui/ExchangeQuestions.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "widgets/YesNoQuestion.h"

namespace exchangequestions {

namespace {

bool askYesNo(QWidget* owner, const QString& title, const QString& text) {
    return yesnoquestion::ask(owner, {title, text});
}

}  // namespace

bool saveAsUtf8(QWidget* owner, const QString& loss) {
    // loss is followed directly by a full stop, so it must come without one of its own.
    return askYesNo(owner, QStringLiteral("書き出しの確認"),
                    loss + QStringLiteral("。\nShift-JISで書き出すと値が変わってしまいます。\n\n"
                                          "UTF-8 (BOM付き) で書き出しますか?\n"
                                          "『いいえ』を押すと何も書き出しません。"));
}

bool replaceDespiteLosses(QWidget* owner, const QString& report) {
    return askYesNo(owner, QStringLiteral("読み込みの確認"),
                    QStringLiteral("このファイルには、そのままでは読み込めない値があります:\n\n") +
                        report + QStringLiteral("\n\n現在のDBを削除して、このまま読み込みますか?"));
}

void reportLosses(QWidget* owner, const QString& report) {
    // exec() blocks until the box is closed, so the box can live on the stack.
    QMessageBox box(QMessageBox::Information, QStringLiteral("読み込みの結果"),
                    QStringLiteral("次の値は、そのままでは読み込めませんでした:\n\n") + report,
                    QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace exchangequestions
