#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the master password of a table file. OK tries the password: a wrong one is
// said so in the dialog, which asks again; ｷｬﾝｾﾙ rejects.
class UnlockDialog : public QDialog {
    Q_OBJECT

  public:
    // Tries a password: returns "" when the table opened, or the text to show and ask
    // again. An exception ends the dialog with kFailed; failure() holds its text.
    using Attempt = std::function<QString(const std::string& password)>;
    static constexpr int kFailed = 2;

    UnlockDialog(const QString& tablePath, Attempt attempt, QWidget* parent = nullptr);

    const QString& failure() const { return failure_; }

    QLabel* pathLabel;
    QLineEdit* passwordBox;
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

  protected:
    void accept() override;

  private:
    Attempt attempt_;
    QString failure_;
};
