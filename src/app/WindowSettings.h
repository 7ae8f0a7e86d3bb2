#pragma once

#include <QString>

class QComboBox;
class QWidget;

// tesk.ini beside the program: the main window's position and the field a grid click
// copies. A first run writes the file with its header.
class WindowSettings {
  public:
    explicit WindowSettings(QString iniPath) : iniPath_(std::move(iniPath)) {}

    const QString& iniPath() const { return iniPath_; }
    void restore(QWidget* window, QComboBox* clipField) const;
    // Throws when the file cannot be written; it then keeps its bytes.
    void save(const QWidget* window, const QComboBox* clipField) const;

  private:
    QString iniPath_;
};
