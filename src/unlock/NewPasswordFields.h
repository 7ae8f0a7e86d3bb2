#pragma once

#include <QString>
#include <QWidget>

#include "container/SecureBuffer.h"

class FullWidthWarning;
class QLabel;
class QLineEdit;
class QProgressBar;
class QResizeEvent;
struct PasswordStrength;

// A new master password typed twice, its strength shown as it is typed: what the dialog of
// the first run and the one that changes the password both ask. An empty password or two
// that differ are refused; a weak one is warned about and accepted. Full-width letters and
// digits from the input method are warned about under the first box, and asked about once
// on OK.
class NewPasswordFields : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kEmpty = "マスターパスワードを入力してください";
    static constexpr const char* kMismatch = "確認のために入力したマスターパスワードが一致しません";
    static constexpr const char* kWeak =
        "推測されやすいパスワードです。長くするか、単語でない文字を混ぜることをお勧めします";

    explicit NewPasswordFields(QWidget* parent = nullptr);

    // Why what is typed cannot be taken (kEmpty, kMismatch), or "" when it can. A
    // refused box is emptied where it must be typed again, and focused.
    QString refusal();
    // After refusal(): false when the password holds full-width ASCII and the user, asked,
    // does not keep it as typed.
    bool confirmAsTyped();
    // The password in UTF-8 in guarded memory; both boxes are emptied as
    // passwordcopies::take does.
    SecureBuffer take();
    // Empties both boxes, wiping what they held.
    void discard();

    QLineEdit* passwordBox;
    QLineEdit* repeatBox;
    FullWidthWarning* fullWidthWarning;
    QProgressBar* strengthBar;
    QLabel* strengthLabel;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showStrength();
    QString strengthText(const PasswordStrength& strength) const;
};
