#pragma once

#include <QList>
#include <QObject>

class QLineEdit;

// How password boxes show what is typed and what they tell the input method. Qt's echo
// mode also sets the input method hints, so showing the text would let fcitx or ibus
// convert it; both are set here together. Unless the input method is to be used, the
// boxes keep the hints of Qt's password mode (hidden, sensitive), shown or not; when it
// is, only ImhHiddenText is dropped, which is what makes the input method compose.
class PasswordEcho : public QObject {
    Q_OBJECT
  public:
    // Starts masked, without the input method.
    PasswordEcho(QList<QLineEdit*> boxes, QObject* parent);

    bool revealed() const { return revealed_; }
    bool inputMethodUsed() const { return inputMethodUsed_; }

  public slots:
    void setRevealed(bool revealed);
    void setInputMethodUsed(bool used);

  private:
    void apply();

    QList<QLineEdit*> boxes_;
    bool revealed_ = false;
    bool inputMethodUsed_ = false;
};
