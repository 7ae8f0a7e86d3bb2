#pragma once

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;

// What both master password dialogs end with: a red line for what was wrong, then OK
// (the default) and ｷｬﾝｾﾙ on the right, wired to accept and reject.
struct DialogFooter {
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

    static DialogFooter add(QDialog* dialog, QBoxLayout* layout);
};
