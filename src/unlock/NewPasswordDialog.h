#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <string_view>

#include "unlock/NewPasswordFields.h"

class PasswordInputOptions;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SlowStep;
class WorkingLine;

// Asks for a new master password twice, showing its strength as it is typed. An empty
// password or two that differ are refused in the dialog; a weak one is warned about
// and accepted, and handed to the make step on another thread while the dialog says that
// it is working. ｷｬﾝｾﾙ rejects at once, even then.
class NewPasswordDialog : public QDialog {
    Q_OBJECT

  public:
    // Run on the window's thread with what Make made (the table is written there).
    using Finish = std::function<void()>;
    // Makes what the password gives (a key) on a worker thread, touching no widget and
    // nothing the window uses. An exception from it or from its Finish ends the dialog
    // with kFailed; otherwise the dialog is accepted.
    using Make = std::function<Finish(std::string_view password)>;
    static constexpr int kFailed = 2;

    NewPasswordDialog(const QString& tablePath, const QString& explanation, Make make,
                      QWidget* parent = nullptr);
    ~NewPasswordDialog() override;

    // What ended the dialog with kFailed.
    std::exception_ptr failure() const { return failure_; }
    bool working() const;

    static constexpr const char* kEmpty = NewPasswordFields::kEmpty;
    static constexpr const char* kMismatch = NewPasswordFields::kMismatch;
    static constexpr const char* kWeak = NewPasswordFields::kWeak;

    QLabel* pathLabel;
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
    void received(const std::function<void()>& handover);

    Make make_;
    SlowStep* step_;
    std::exception_ptr failure_;
};
