#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// A line beside a password box, shown while the box holds what a Japanese input method
// types in place of ASCII (fullwidthascii): a warning and 半角に変換, which turns exactly
// those characters into ASCII. Given more boxes (a password and its repetition), it
// watches and converts them all. It keeps its room while hidden, so that nothing moves
// as it comes and goes.
class FullWidthWarning : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kWarning = "全角の英数字が含まれています";
    static constexpr const char* kConvert = "半角に変換";
    static constexpr const char* kQuestionTitle = "確認";
    static constexpr const char* kQuestion =
        "パスワードに全角の英数字が含まれています。\n入力したとおりに保存しますか？";

    FullWidthWarning(QList<QLineEdit*> boxes, QWidget* parent);

    // For OK: true when no box holds such a character, or when the user, asked once,
    // keeps them as typed. On No the first box holding one is focused.
    bool confirmAsTyped();

    QLabel* label;
    QPushButton* convertButton;

  private:
    QLineEdit* firstHolding() const;
    void follow();
    void convert();

    QList<QLineEdit*> boxes_;
};
