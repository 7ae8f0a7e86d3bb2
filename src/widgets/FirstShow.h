#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Runs a window's opening sequence once, from its first show event; a failing step is shown in the
// error box and ends the sequence, and the window opens all the same.
class FirstShow : public QObject {
    Q_OBJECT
  public:
    FirstShow(QWidget* window, std::function<void()> sequence);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    std::function<void()> sequence_;
    bool done_ = false;
};
