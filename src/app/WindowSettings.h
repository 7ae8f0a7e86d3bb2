#pragma once

#include <QString>

#include "app/WindowOptions.h"

class QComboBox;
class QWidget;

// tesk.ini (where ProgramFolders puts it): the main window's position, the field a grid
// click copies and the options. A first run writes the file with its header.
class WindowSettings {
  public:
    explicit WindowSettings(QString iniPath) : iniPath_(std::move(iniPath)) {}

    const QString& iniPath() const { return iniPath_; }
    // Places the window's frame and chooses the field; returns the options, each one that
    // is missing or out of range at its default.
    WindowOptions restore(QWidget* window, QComboBox* clipField) const;
    // Writes every key in one replacement of the file. Throws when the file cannot be
    // written; it then keeps its bytes.
    void save(const QWidget* window, const QComboBox* clipField,
              const WindowOptions& options) const;

  private:
    QString iniPath_;
};
