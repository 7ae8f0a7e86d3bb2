#pragma once

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class WorkingLine;

// What both master password dialogs end with: the line shown while the key is made, a
// red line for what was wrong, then OK (the default) and ｷｬﾝｾﾙ on the right, wired to
// accept and reject.
struct DialogFooter {
    WorkingLine* workingLine;
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

    static DialogFooter add(QDialog* dialog, QBoxLayout* layout);
};
