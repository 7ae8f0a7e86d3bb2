#pragma once

#include <QList>
#include <QWidget>

class PasswordEcho;
class QCheckBox;
class QLineEdit;

// The two check boxes under the master password boxes. 日本語入力を使う (off at first)
// lets the input method compose into the boxes, for a passphrase in kana or kanji, while
// they stay masked; 表示 shows what is typed. Both act on every box given.
class PasswordInputOptions : public QWidget {
    Q_OBJECT
  public:
    PasswordInputOptions(QList<QLineEdit*> boxes, QWidget* parent);

    // Masks the boxes again and unticks 表示; the input method choice stays.
    void conceal();

    QCheckBox* useInputMethod;
    QCheckBox* reveal;

  private:
    PasswordEcho* echo_;
};
