#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// A line saying that the key is being made, with a busy bar: shown while a master
// password is at work on another thread, with the inputs it was given disabled.
class WorkingLine : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kText = "鍵を作っています…";

    explicit WorkingLine(QWidget* parent = nullptr);

    // Shows the line and disables inputs until end().
    void begin(const QList<QWidget*>& inputs);
    // Hides the line and enables the inputs again.
    void end();
    bool working() const { return !isHidden(); }

    QLabel* label;
    QProgressBar* bar;

  private:
    QList<QPointer<QWidget>> disabled_;
};
