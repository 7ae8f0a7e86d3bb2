#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <string_view>

class NewPasswordFields;
class PasswordInputOptions;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SlowStep;
class WorkingLine;

// Asks for the current master password and a new one twice, showing the new one's
// strength as the first-run dialog does. The new one is refused in the dialog when empty
// or typed differently; otherwise both are handed to the derive step on another thread
// while the dialog says that it is working. A current password that does not fit is said
// so, every box emptied, and asked again. ｷｬﾝｾﾙ rejects at once, even while working.
class ChangeMasterPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    // Run on the window's thread with what Derive made: "" when the password was changed,
    // or the text to show and ask again.
    using Finish = std::function<QString()>;
    // Derives the keys on a worker thread, touching no widget and nothing the window uses.
    // An exception from it or from its Finish ends the dialog with kFailed.
    using Derive = std::function<Finish(std::string_view current, std::string_view fresh)>;
    static constexpr int kFailed = 2;

    ChangeMasterPasswordDialog(const QString& tablePath, Derive derive, QWidget* parent = nullptr);
    ~ChangeMasterPasswordDialog() override;

    // What ended the dialog with kFailed.
    std::exception_ptr failure() const { return failure_; }
    bool working() const;

    QLabel* pathLabel;
    QLineEdit* currentBox;
    NewPasswordFields* fields;
    // The parts of fields.
    QLineEdit* passwordBox;
    QLineEdit* repeatBox;
    QProgressBar* strengthBar;
    QLabel* strengthLabel;
    PasswordInputOptions* inputOptions;
    WorkingLine* workingLine;
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

  public slots:
    void accept() override;
    void reject() override;

  private:
    void received(const std::function<void()>& handover, const QString& shown);

    Derive derive_;
    SlowStep* step_;
    std::exception_ptr failure_;
};
