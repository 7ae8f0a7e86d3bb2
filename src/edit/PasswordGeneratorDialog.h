#pragma once

#include <QDialog>

#include "store/PasswordGenerator.h"
#include "ui_PasswordGeneratorDialog.h"

class ClipboardGuard;

// パスワードの生成: picks the length and the kinds of characters, shows a fresh
// password at every change and hands it back on OK.
class PasswordGeneratorDialog : public QDialog, public Ui::PasswordGeneratorDialog {
    Q_OBJECT
  public:
    explicit PasswordGeneratorDialog(QWidget* owner, const PasswordRules& rules = {});

    // The rules the boxes show now.
    PasswordRules rules() const;
    // The password shown in the preview; what OK hands back.
    QString password() const { return Preview->text(); }

    // Shows the dialog; the password chosen, or an empty text when cancelled. What is
    // copied from the preview goes through clipboard.
    static QString ask(QWidget* owner, ClipboardGuard& clipboard, PasswordRules* rules = nullptr);

    // Draws a new password into the preview; with no kind of character chosen the
    // preview stays empty and OK is disabled.
    void regenerate();
};
