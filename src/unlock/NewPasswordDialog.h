#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Asks for a new master password twice, showing its strength as it is typed. An empty
// password or two that differ are refused in the dialog; a weak one is warned about
// and accepted.
class NewPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    NewPasswordDialog(const QString& tablePath, const QString& explanation,
                      QWidget* parent = nullptr);
    ~NewPasswordDialog() override;

    // The accepted password in UTF-8; the boxes are emptied. The caller wipes it.
    std::string takePassword();

    static constexpr const char* kEmpty = "マスターパスワードを入力してください";
    static constexpr const char* kMismatch = "確認のために入力したマスターパスワードが一致しません";
    static constexpr const char* kWeak =
        "推測されやすいパスワードです。長くするか、単語でない文字を混ぜることをお勧めします";

    QLabel* pathLabel;
    QLineEdit* passwordBox;
    QLineEdit* repeatBox;
    QProgressBar* strengthBar;
    QLabel* strengthLabel;
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

  protected:
    void accept() override;

  private:
    void showStrength();

    std::string accepted_;
};
