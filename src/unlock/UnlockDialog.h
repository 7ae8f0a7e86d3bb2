#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <string_view>

class PasswordInputOptions;
class QLabel;
class QLineEdit;
class QPushButton;
class SlowStep;
class WorkingLine;

// Asks for the master password of a table file. OK tries the password on another thread
// while the dialog says that it is working; a wrong one is said so in the dialog, which
// asks again; ｷｬﾝｾﾙ rejects at once, even while the password is being tried.
class UnlockDialog : public QDialog {
    Q_OBJECT

  public:
    // Run on the window's thread with what the attempt found: returns "" when the table
    // opened, or the text to show and ask again.
    using Finish = std::function<QString()>;
    // Tries a password on a worker thread, touching no widget and nothing the window
    // uses. An exception from it or from its Finish ends the dialog with kFailed.
    using Attempt = std::function<Finish(std::string_view password)>;
    static constexpr int kFailed = 2;

    UnlockDialog(const QString& tablePath, Attempt attempt, QWidget* parent = nullptr);
    ~UnlockDialog() override;

    // What ended the dialog with kFailed.
    std::exception_ptr failure() const { return failure_; }
    bool working() const;

    QLabel* pathLabel;
    QLineEdit* passwordBox;
    PasswordInputOptions* inputOptions;
    WorkingLine* workingLine;
    QLabel* errorLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;

  signals:
    // OK was pressed with a password to try.
    void passwordGiven();

  public slots:
    void accept() override;
    void reject() override;

  private:
    void received(const std::function<void()>& handover, const QString& shown);

    Attempt attempt_;
    SlowStep* step_;
    std::exception_ptr failure_;
};
