#pragma once

#include <QTimer>
#include <QToolButton>

class PasswordEcho;
class QLineEdit;

// 表示 beside a password box: the password shows only while the button is held down, and
// for kLongestShowMs at most; releasing the button, or the time running out, shows dots
// again. It never stays on by itself.
class HoldToShowButton : public QToolButton {
    Q_OBJECT
  public:
    static constexpr int kLongestShowMs = 10000;

    HoldToShowButton(QLineEdit* box, QWidget* parent);

    // How long one press shows the password; tests shorten it.
    void setLongestShowMs(int ms) { limit_.setInterval(ms); }

  private:
    void reveal();
    void conceal();

    PasswordEcho* echo_;
    QTimer limit_;
};
